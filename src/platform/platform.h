#pragma once
// The operating-system layer: what the Hub asks of the system it runs on.
// The Linux implementation (platform_linux.cpp) runs here; a Windows one sits behind the same interface.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace hub::platform {

namespace fs = std::filesystem;

// Local application data (Windows FOLDERID_LocalAppData; here $XDG_DATA_HOME, else ~/.local/share).
std::optional<fs::path> local_app_data();
// Roaming application data (FOLDERID_RoamingAppData; here $XDG_CONFIG_HOME, else ~/.config).
std::optional<fs::path> roaming_app_data();
// The user's Downloads and Desktop folders, and the profile (home) folder.
std::optional<fs::path> downloads_dir();
std::optional<fs::path> desktop_dir();
std::optional<fs::path> profile_dir();
// The system temporary folder.
fs::path system_temp_dir();
// The Hub's own temporary folder, private to the user (created 0700, checked to be the user's own
// directory and not a link). Made once per process.
Result<fs::path> hub_temp_dir();

}  // namespace hub::platform
