#pragma once
// AppCatalogue: the Hub's one list of catalogue applications, in app-list order, behind one lock.
//
// The entry at position i is the application of row i of the app list. The list is replaced whole,
// never edited in place. Every reader takes the lock, copies what it needs and lets go; the lock is
// never held across a wait or together with another lock.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/app_entry.h"

namespace hub {

// An independent copy of every field (absent stays absent, empty stays empty).
AppEntry clone_app_entry(const AppEntry& entry);

class AppCatalogue {
 public:
  AppCatalogue() = default;
  explicit AppCatalogue(std::vector<AppEntry> entries) : entries_(std::move(entries)) {}
  AppCatalogue(const AppCatalogue&) = delete;
  AppCatalogue& operator=(const AppCatalogue&) = delete;

  // A copy of the first entry whose id equals id byte for byte; none when there is none.
  std::optional<AppEntry> find_app(std::string_view id) const;
  // The position of the first entry whose id equals id byte for byte; none when there is none.
  std::optional<std::size_t> app_index(std::string_view id) const;

  // A copy of every entry, in order.
  std::vector<AppEntry> entries() const;
  // The id sequence, in order.
  std::vector<std::string> ids() const;
  // Drops the old entries and puts these in their place.
  void replace(std::vector<AppEntry> entries);

 private:
  mutable std::mutex mutex_;
  std::vector<AppEntry> entries_;
};

}  // namespace hub
