#pragma once
// Replacing a small file's whole content so that readers see the old content or the new, never a part.

#include <filesystem>
#include <string_view>

namespace hub::announcements {

// Writes the bytes to a new temporary file beside `path`, flushes them to the disk and renames the
// temporary file over `path`. On any failure the temporary file is removed, `path` keeps its old
// content, and false is returned.
bool replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace hub::announcements
