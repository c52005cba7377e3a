#pragma once
// The folders installs and downloads work in: the Hub's temporary folder and the per-user programs
// folder that zips are expanded into.

#include <filesystem>

#include "core/result.h"

namespace hub {

// The Hub's temporary folder: the user's private folder under the system's temporary folder, made when
// missing. When it cannot be made, the error says why, and no other folder stands in for it: one of
// the same name in a shared temporary folder may be another user's.
Result<std::filesystem::path> hub_temp_dir();

// The per-user programs folder: "Programs" under $LOCALAPPDATA when that is set and valid UTF-8, else
// under the local application-data folder, else under the temporary folder.
std::filesystem::path programs_dir();

}  // namespace hub
