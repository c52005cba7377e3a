#pragma once
// Replacing a small file's whole content so that readers see the old content or the new, never a part.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace hub::announcements {

// Writes the bytes to a new temporary file beside `path`, flushes them to the disk and renames the
// temporary file over `path`. On any failure the temporary file is removed, `path` keeps its old
// content, and false is returned. The temporary file's name: "." + the file's name + "." +
// REPLACEMENT_RANDOM_CHARS letters or digits + REPLACEMENT_SUFFIX.
bool replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

inline constexpr std::size_t REPLACEMENT_RANDOM_CHARS = 6;
inline constexpr std::string_view REPLACEMENT_SUFFIX = ".tmp";

// Whether `name` is one of replace_file_contents's temporary names for a file named `file_name`.
bool is_replacement_temporary(std::string_view name, std::string_view file_name);

}  // namespace hub::announcements
