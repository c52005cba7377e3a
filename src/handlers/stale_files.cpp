#include "handlers/stale_files.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "announcements/state.h"
#include "icons/icon_cache.h"
#include "installer/folders.h"
#include "log_bundle/log_bundle.h"
#include "logging/log.h"
#include "platform/environment.h"
#include "platform/listing.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace hub {

namespace fs = std::filesystem;

namespace {

bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (const char c : s)
    if (!pred(c)) return false;
  return true;
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alnum(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f');
}
bool starts_with(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// "announcements.json." and six letters or digits.
bool is_state_temporary(std::string_view name) {
  const std::string prefix = std::string(announcements::STATE_FILE_NAME) + ".";
  return starts_with(name, prefix) && name.size() == prefix.size() + 6 &&
         all_of(name.substr(prefix.size()), is_alnum);
}

// "." PID "-" N ".tmp": the PID when the name is one.
std::optional<long> icon_temporary_pid(std::string_view name) {
  if (!starts_with(name, ".") || !ends_with(name, ".tmp")) return std::nullopt;
  const std::string_view middle = name.substr(1, name.size() - 5);
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos || dash > 9) return std::nullopt;
  const std::string_view pid = middle.substr(0, dash);
  if (!all_of(pid, is_digit) || !all_of(middle.substr(dash + 1), is_digit)) return std::nullopt;
  return std::stol(std::string(pid));
}

// "." + the zip's name ("BrindlecotHub-Logs-....zip") + "." + eight hex digits + ".part".
bool is_zip_part(std::string_view name) {
  const std::string prefix = "." + std::string(log_bundle::COLLECTION_PREFIX);
  if (!starts_with(name, prefix) || !ends_with(name, ".part") || name.size() < prefix.size() + 18)
    return false;
  const std::string_view rest = name.substr(0, name.size() - 5);  // without ".part"
  return ends_with(rest.substr(0, rest.size() - 8), ".zip.") && all_of(rest.substr(rest.size() - 8), is_hex);
}

// A log collection's own folder in the Hub's temporary folder ("logs-" and six characters), or a
// staging folder that an earlier Hub put there directly (the collection's name).
bool is_staging_folder(std::string_view name) {
  const std::string_view own = log_bundle::STAGING_PREFIX;
  if (starts_with(name, own) && name.size() == own.size() + 6 && all_of(name.substr(own.size()), is_alnum))
    return true;
  return starts_with(name, log_bundle::COLLECTION_PREFIX) &&
         name.size() > log_bundle::COLLECTION_PREFIX.size();
}

enum class Kind { File, Folder };

struct Sweep {
  fs::file_time_type now;
  std::size_t removed = 0;

  bool old_enough(const fs::path& p) {
    const std::optional<platform::FolderEntry> here = platform::entry_at(p);
    return here && here->modified <= now - STALE_AFTER;
  }

  // Each entry of the folder whose name `matches`, of the kind given (links are never followed or
  // taken for either), that has not changed for STALE_AFTER.
  template <class Matches>
  void in(const std::optional<fs::path>& folder, Kind kind, Matches&& matches) {
    if (!folder) return;
    auto entries = platform::list_folder(*folder);
    if (!entries) return;
    for (const platform::FolderEntry& e : *entries) {
      if (e.type != (kind == Kind::File ? platform::EntryType::File : platform::EntryType::Directory))
        continue;
      if (!matches(platform::path_utf8(e.path.filename())) || !old_enough(e.path)) continue;
      const Result<void> removing =
          kind == Kind::File ? platform::remove_entry(e.path) : platform::remove_tree(e.path);
      if (removing) {
        ++removed;
        log::debug(log::TARGET_HUB, "removed the stale temporary {}", platform::path_utf8(e.path));
      }
    }
  }
};

}  // namespace

TemporaryPlaces hub_temporary_places() {
  TemporaryPlaces places;
  if (auto state = announcements::announcements_state_path())
    places.announcements_folder = state->parent_path();
  places.icon_folder = icon_cache_dir();
  places.hub_temp_folder = hub_temp_dir();
  // Where a log zip is written: the Desktop, else the profile folder, else the system temporary folder.
  for (const auto& folder : {platform::desktop_dir(), platform::profile_dir()})
    if (folder) places.zip_folders.push_back(*folder);
  places.zip_folders.push_back(platform::system_temp_dir());
  return places;
}

std::size_t remove_stale_temporaries(const TemporaryPlaces& places, fs::file_time_type now) {
  Sweep sweep{now};
  sweep.in(places.announcements_folder, Kind::File, is_state_temporary);
  sweep.in(places.icon_folder, Kind::File, [](std::string_view name) {
    const std::optional<long> pid = icon_temporary_pid(name);
    return pid && !platform::process_is_running(*pid);
  });
  sweep.in(places.hub_temp_folder, Kind::Folder, is_staging_folder);
  for (const fs::path& folder : places.zip_folders) sweep.in(folder, Kind::File, is_zip_part);
  return sweep.removed;
}

}  // namespace hub
