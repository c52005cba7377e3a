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

}  // namespace hub::platform
