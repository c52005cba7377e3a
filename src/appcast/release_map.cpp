/*
 * Implements ReleaseMap under its one mutex. The transparent hash lets a string_view key look up
 * an entry without building a std::string, and reads return copies, never references.
 */
#include "appcast/release_map.h"

#include <utility>

namespace hub {

void ReleaseMap::insert(std::string app_id, ReleaseInfo info) {
  std::lock_guard lock(mutex_);
  // A second insert for the same id replaces the earlier entry.
  entries_.insert_or_assign(std::move(app_id), std::move(info));
}

std::optional<ReleaseInfo> ReleaseMap::get(std::string_view app_id) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(app_id);
  if (it == entries_.end()) return std::nullopt;
  return clone_release_info(it->second);
}

ReleaseMap::Snapshot ReleaseMap::snapshot() const {
  std::lock_guard lock(mutex_);
  Snapshot copy;
  copy.reserve(entries_.size());
  for (const auto& [id, info] : entries_) copy.emplace(id, clone_release_info(info));
  return copy;
}

}  // namespace hub
