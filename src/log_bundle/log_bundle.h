#pragma once
// The log bundle: the recent log files of the installed sibling applications and of the Hub, with a
// "summary.txt", gathered in a staging folder in the Hub's temporary folder and zipped onto the Desktop
// (else the profile folder, else the system's temporary folder).
//
// The staging folder "BrindlecotHub-Logs-<local stamp>" sits in a new private folder
// "logs-XXXXXX" of the collection's own in the Hub's temporary folder, which goes again once the zip
// is written (it stays when the summary cannot be written).
//
// Staging (and archive) layout, under one top folder "BrindlecotHub-Logs-<local stamp>":
//   summary.txt
//   <label>/                the qualifying files found directly in the label's source folders
//   <label>/logs/...        every recent file of the sources' "logs" folders, two levels deep
// where a label is an application's catalogue name, or "Brindlecot Hub" for the Hub's own folders.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "log_bundle/log_copy.h"
#include "manifest/app_entry.h"

namespace hub::log_bundle {

// How far back log files are collected.
inline constexpr std::chrono::seconds LOG_MAX_AGE{7 * 24 * 60 * 60};
// Folder levels copied below a source's "logs" folder.
inline constexpr std::size_t LOG_WALK_DEPTH = 2;
inline constexpr std::string_view HUB_LOG_LABEL = "Brindlecot Hub";
inline constexpr std::string_view SUMMARY_FILE_NAME = "summary.txt";
inline constexpr std::string_view COLLECTION_PREFIX = "BrindlecotHub-Logs-";
// The name of each collection's own folder in the Hub's temporary folder, before six random characters.
inline constexpr std::string_view STAGING_PREFIX = "logs-";

// Whether a folder name in the Hub's temporary folder is a collection's own folder (STAGING_PREFIX and
// six letters or digits), or a staging folder that an earlier Hub put there directly (a collection's
// name).
bool is_staging_folder(std::string_view folder_name);
// Whether a file name beside the zips (Desktop, profile folder, system temporary folder) is an
// unfinished zip's: "." + a collection's zip name + "." + eight lower-case hexadecimal digits + ".tmp",
// or + ".part" as earlier Hubs ended it (a name no user gives a file).
bool is_zip_temporary(std::string_view file_name);

// The data-folder names of one catalogue application, by its id.
struct LogFolderNames {
  std::string_view app_id;
  std::vector<std::string_view> folders;
};
// The data-folder names of the maker's applications; an id not listed has none.
const std::vector<LogFolderNames>& log_folders_by_app_id();
// The names listed for the id (exact, case-sensitive), in order; empty when none.
std::vector<std::string_view> log_folder_names(std::string_view app_id);

// One folder searched for logs, under the label its files are filed and named by.
struct LogSource {
  std::string label;
  std::filesystem::path folder;
};

// Where the archive was written.
enum class Destination { Desktop, Profile, Temporary };

// The result of a collection.
struct LogBundle {
  std::filesystem::path archive;
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  Destination destination = Destination::Desktop;
};

// Appends the source when `folder` is an existing directory (links followed) not yet in `taken`
// (compared component by component); anything unreadable counts as absent.
void add_log_source(std::string label, const std::filesystem::path& folder,
                    std::vector<std::filesystem::path>& taken, std::vector<LogSource>& sources);

// The sources, in search order: for each installed application (by `is_installed`), its candidate
// folder names under each base in order, then "BrindlecotHub" under each base. Candidate names are the
// table's names for its id, then its name without spaces, then its name; a name from the catalogue is
// used only when it is one plain path component.
std::vector<LogSource> find_log_sources(const std::vector<AppEntry>& apps,
                                        const std::vector<std::filesystem::path>& bases,
                                        const std::function<bool(const AppEntry&)>& is_installed);

// True when the text can be used as one plain path component: not empty, not "." or "..", without
// "/", "\", ":" or NUL.
bool is_plain_component(std::string_view name) noexcept;
// The text made into one plain path component: each "/", "\", ":" and NUL becomes "_"; "." and ".."
// become "_" and "__", and an empty text "_".
std::string safe_component(std::string_view name);

// The text of "summary.txt": the header, the Contents line, the sorted file lines (or the no-files
// line), the count of older files left out and the notes. Control characters in the lines and notes,
// which hold names from the disk, are escaped (\n, \t, \x1b, \u2028, and \\ for a backslash), so a
// name never breaks a line.
std::string summary_text(std::string_view header, const CollectReport& report);

// The archive's name stem for a collection that starts at `started`: "BrindlecotHub-Logs-" and the local
// time as "%Y-%m-%d-%H%M%S".
std::string collection_name(std::chrono::system_clock::time_point started);

// The whole bundle, blocking: stages the sources' recent files and "summary.txt" (with `header` at its
// top), zips the staging folder to the destination folder and removes the staging folder. `started` is
// the collection's start: it names the collection, and files older than LOG_MAX_AGE before it are left
// out. Fails with "cannot create staging folder: {}", "cannot write summary: {}" or "zip failed: {}".
Result<LogBundle> collect_logs_blocking(const std::vector<AppEntry>& apps, std::string_view header,
                                        std::chrono::system_clock::time_point started);

}  // namespace hub::log_bundle
