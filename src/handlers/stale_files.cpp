/*
 * Deletes the Hub's own leftover temporaries. hub_temporary_places gathers the folders, leaving
 * out any whose lookup failed. remove_stale_temporaries then runs one Sweep over them, giving each
 * folder an entry kind and a name test taken from the writer's module. An entry is removed only
 * when its type matches, its name passes the test, and it was last modified at least STALE_AFTER
 * before now. Listing, reading or removing errors skip that folder or entry without a message.
 */
#include "handlers/stale_files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "announcements/state.h"
#include "icons/icon_cache.h"
#include "installer/folders.h"
#include "installer/plugin_download.h"
#include "log_bundle/log_bundle.h"
#include "logging/log.h"
#include "platform/environment.h"
#include "platform/listing.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace hub {

namespace fs = std::filesystem;

namespace {

enum class Kind { File, Folder };

struct Sweep {
  // Fixed for the whole sweep, so every folder is judged against the same instant.
  fs::file_time_type now;
  std::size_t removed = 0;

  bool old_enough(const fs::path& p) {
    const std::optional<platform::FolderEntry> here = platform::entry_at(p);
    // An entry that can no longer be read counts as not old. With now at 12:00 and STALE_AFTER one
    // hour, a file modified at 11:00 goes and one modified at 11:01 stays.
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
      // Links and other entry types match neither kind, so they are always skipped.
      if (e.type != (kind == Kind::File ? platform::EntryType::File : platform::EntryType::Directory))
        continue;
      // The cheap name test runs first, so entry_at reads only entries whose names match.
      if (!matches(platform::path_utf8(e.path.filename())) || !old_enough(e.path)) continue;
      // A file is removed on its own; a folder is removed with everything inside it.
      const Result<void> removing =
          kind == Kind::File ? platform::remove_entry(e.path) : platform::remove_tree(e.path);
      // A failed removal is neither counted nor logged.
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
  if (auto temp = hub_temp_dir()) places.hub_temp_folder = temp.value();
  // Where plug-in downloads are saved: the Downloads folder, else the Hub's temporary folder.
  if (auto downloads = platform::downloads_dir()) places.download_folders.push_back(*downloads);
  if (places.hub_temp_folder) places.download_folders.push_back(*places.hub_temp_folder);
  // Where a log zip is written: the Desktop, else the profile folder, else the system temporary folder.
  for (const auto& folder : {platform::desktop_dir(), platform::profile_dir()})
    if (folder) places.zip_folders.push_back(*folder);
  // The system temporary folder is always listed, after the Desktop and profile folders.
  places.zip_folders.push_back(platform::system_temp_dir());
  return places;
}

std::size_t remove_stale_temporaries(const TemporaryPlaces& places, fs::file_time_type now) {
  Sweep sweep{now};
  sweep.in(places.announcements_folder, Kind::File, announcements::is_state_temporary);
  sweep.in(places.icon_folder, Kind::File, [](std::string_view name) {
    const std::optional<std::uint32_t> pid = icon_temporary_process(name);
    // Only names that carry a process id, and only when that process is not running on this
    // machine; the age test still applies afterwards.
    return pid && !platform::process_is_running(static_cast<long>(*pid));
  });
  sweep.in(places.hub_temp_folder, Kind::Folder, log_bundle::is_staging_folder);
  for (const fs::path& folder : places.zip_folders)
    sweep.in(folder, Kind::File, log_bundle::is_zip_temporary);
  for (const fs::path& folder : places.download_folders) sweep.in(folder, Kind::File, is_download_temporary);
  return sweep.removed;
}

}  // namespace hub
