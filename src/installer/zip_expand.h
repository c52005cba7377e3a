#pragma once
// Expanding a zip archive into a folder (libarchive, in process), as an install of a ".zip" does.

#include <filesystem>

#include "core/result.h"

namespace hub {

// Expands the zip archive into target, which is created with its parents. Every entry must land inside
// target: an absolute path, a ".." step, a drive or stream colon, or a link that points out of target
// refuses the whole archive before anything is written. Errors: "archive extraction failed" (a broken,
// unsafe or unwritable archive), "extract failed: {}" (the archive reader could not be set up).
Result<void> expand_zip(const std::filesystem::path& archive, const std::filesystem::path& target);

}  // namespace hub
