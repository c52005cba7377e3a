#pragma once
// The daily file's system side: a file opened for appending only, each write landing whole at its end
// even when another process appends to the same file (O_APPEND here; FILE_APPEND_DATA on Windows).

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace hub::log {

// An open append-only file, or none (-1). On Windows the value carries the file handle.
using AppendHandle = int;
inline constexpr AppendHandle NO_APPEND_FILE = -1;

// Opens path for appending, creating it when missing; the handle is never inherited by a child
// process. The error text names the path and gives the system's reason.
Result<AppendHandle> open_append(const std::filesystem::path& path);
// Appends all of data (one system write for a whole line; a short write finishes the same line).
// False when the file fails.
bool append_all(AppendHandle file, std::string_view data) noexcept;
void close_append(AppendHandle file) noexcept;

}  // namespace hub::log
