#pragma once
// Temporary files that the Hub's own writers leave behind when their process ends before they do (a
// kill, a crash, a power loss), removed at start-up: the announcements state's beside it, the icon
// cache's, the log collection's staging folders in the Hub's temporary folder and its unfinished zips
// beside the zips (Desktop, profile folder, system temporary folder), and the plug-in downloads'
// beside the saved files (Downloads folder, else the Hub's temporary folder). Each writer's module
// says which names are its temporaries (announcements::is_state_temporary, icon_temporary_process,
// log_bundle::is_staging_folder and is_zip_temporary, is_download_temporary).
//
// Only those names, and only once untouched for STALE_AFTER: a writer holds its temporary for
// moments, so none that still runs, in this Hub or in one on another machine that shares the home
// folder, has one that old. An icon temporary whose process still runs on this machine stays whatever
// its age. Install folders are not touched here: a failed install's download stays until the
// application's next attempt.

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace hub {

inline constexpr std::chrono::hours STALE_AFTER{1};

// Where the Hub's writers put their temporaries.
struct TemporaryPlaces {
  std::optional<std::filesystem::path> announcements_folder;
  std::optional<std::filesystem::path> icon_folder;
  std::optional<std::filesystem::path> hub_temp_folder;
  std::vector<std::filesystem::path> zip_folders;
  std::vector<std::filesystem::path> download_folders;
};
// The places this Hub's writers use.
TemporaryPlaces hub_temporary_places();

// Removes what is stale there as of `now`; the number of entries removed. Blocking; failures are
// skipped.
std::size_t remove_stale_temporaries(const TemporaryPlaces& places, std::filesystem::file_time_type now);

}  // namespace hub
