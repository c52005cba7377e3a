#pragma once
// Installed-application detection: whether a catalogue application is installed, where its executable is
// and which version it is. Reads the uninstall entries first, then looks in the program folders.
// Nothing is cached, reported or logged; whatever cannot be read counts as absent.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installed_apps/uninstall_source.h"
#include "installed_apps/version_resource.h"
#include "manifest/app_entry.h"

namespace hub {

// A detection's result. Both fields empty still means installed, with no known version.
struct InstalledApp {
  std::optional<std::filesystem::path> exe_path;
  std::optional<std::string> version;  // already through normalize_version

  bool operator==(const InstalledApp&) const = default;
};

// Detects `app` from the given uninstall entries, version resources and program-folder roots (searched in
// order). No record: not installed. Blocking, stateless, any thread.
std::optional<InstalledApp> detect_installed(const AppEntry& app, UninstallSource& uninstall,
                                             VersionResource& versions,
                                             const std::vector<std::filesystem::path>& roots);
// The same with the system's uninstall entries, version resources and program_roots().
std::optional<InstalledApp> detect_installed(const AppEntry& app);

// The program-folder roots in search order: $ProgramW6432, $ProgramFiles, $ProgramFiles(x86) (each when set),
// then "Programs" under local application data ($LOCALAPPDATA when set, else the known folder).
std::vector<std::filesystem::path> program_roots();

// The path's file name has the extension "exe" (ASCII case ignored) and a stem whose name_key equals the
// app name's: "DemoApp.exe", "Demo App.EXE" and "demo-app.exe" are all the executable of "Demo App".
bool is_app_exe(const std::filesystem::path& path, std::string_view app_name);

// The ASCII letters (lower-cased) and digits of the text, in order; everything else is dropped.
std::string name_key(std::string_view text);

// The first executable of the app in the folder's own files, then in each of its direct subfolders, in
// listing order; none when there is none.
std::optional<std::filesystem::path> find_app_exe(const std::filesystem::path& folder,
                                                  std::string_view app_name);

// The version from the executable's version resource: ProductVersion, then FileVersion of the first
// translation, then major.minor.build of the fixed product version; each through normalize_version.
std::optional<std::string> exe_version(const std::filesystem::path& exe, VersionResource& versions);
std::optional<std::string> exe_version(const std::filesystem::path& exe);

// The version text trimmed and without leading "v"/"V"; none when empty or all zeros ("0", "0.0", "v0.0.0").
std::optional<std::string> normalize_version(std::string_view text);

// The program-folder candidates searched for the app, in order: each root joined with the app's name, its
// Windows display name and its name without spaces; a folder already listed is not listed again, and a
// name that is not one plain path component is not used.
std::vector<std::filesystem::path> program_folder_candidates(const AppEntry& app,
                                                             const std::vector<std::filesystem::path>& roots);

// The pieces of the uninstall-entry reading.
// DisplayName `display_name` names the application with match name `match_name`: equal ignoring ASCII case,
// or the match name followed by one space, any number of "v"/"V" and a digit ("Demo App v4.1 (64-bit)").
bool display_name_matches(std::string_view display_name, std::string_view match_name);
// The file path in a DisplayIcon value: trimmed, without a trailing icon index (",0", ",-101", ","), without
// surrounding double quotes. May be empty.
std::string display_icon_path(std::string_view display_icon);

}  // namespace hub
