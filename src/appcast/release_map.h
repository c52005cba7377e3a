#pragma once
// ReleaseMap: the latest ReleaseInfo of every application, by app id, behind one lock. Written by the
// release checks, read by handlers and tasks through copies. Entries are inserted or replaced, never
// removed. The lock is held only for the insert or the copying.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "appcast/release_info.h"

namespace hub {

class ReleaseMap {
 public:
  using Snapshot = std::unordered_map<std::string, ReleaseInfo>;

  // Inserts the entry, or replaces the one of that id.
  void insert(std::string app_id, ReleaseInfo info);
  // A copy of the entry of that id.
  std::optional<ReleaseInfo> get(std::string_view app_id) const;
  // A copy of every entry.
  Snapshot snapshot() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, ReleaseInfo, Hash, std::equal_to<>> entries_;
};

}  // namespace hub
