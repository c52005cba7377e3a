#pragma once
// Creating a file that must not exist yet.

#include <cstdio>
#include <filesystem>

#include "core/result.h"

namespace hub::platform {

// Creates the file for writing (binary), failing when anything of that name exists already, a link
// included: nothing else is ever opened through the name. Permissions are the system's default for a
// new file. The caller closes the stream. The error text is the system's reason.
Result<std::FILE*> create_new_file(const std::filesystem::path& path);

// Flushes the stream and puts everything written to it on the disk itself, so that it survives a
// power loss. The stream stays open. The error text is the system's reason.
Result<void> sync_file(std::FILE* file);

}  // namespace hub::platform
