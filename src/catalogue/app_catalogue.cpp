/*
 * Implements the catalogue's reads and its whole-list replacement. Each call holds the mutex only
 * for one scan or copy. find_app and app_index scan in order, so with duplicate ids the first
 * match wins. A returned index describes the list only at the time of the call; a later replace
 * can move or drop that row.
 */
#include "catalogue/app_catalogue.h"

#include <utility>

namespace hub {

AppEntry clone_app_entry(const AppEntry& entry) {
  return entry;
}

std::optional<AppEntry> AppCatalogue::find_app(std::string_view id) const {
  std::lock_guard lock(mutex_);
  for (const AppEntry& e : entries_) {
    if (e.id == id) return clone_app_entry(e);
  }
  return std::nullopt;
}

std::optional<std::size_t> AppCatalogue::app_index(std::string_view id) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].id == id) return i;
  }
  return std::nullopt;
}

std::vector<AppEntry> AppCatalogue::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> AppCatalogue::ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const AppEntry& e : entries_) out.push_back(e.id);
  return out;
}

void AppCatalogue::replace(std::vector<AppEntry> entries) {
  std::vector<AppEntry> old;
  {
    std::lock_guard lock(mutex_);
    // Swapping moves the old vector out before the new one is assigned, so the old entries are
    // destroyed only after the lock is released.
    old.swap(entries_);
    entries_ = std::move(entries);
  }
  // The old entries are freed after the lock is released.
}

}  // namespace hub
