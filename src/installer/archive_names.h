#pragma once
// How file paths and entry names pass between the zip expansion and libarchive: on Linux as bytes (the
// entry names as UTF-8 when the archive says so), on Windows in UTF-16 through libarchive's
// wide-character calls, since a narrow path or name there goes through the ANSI code page and loses
// what that lacks (the entry names as UTF-8 when the archive says so, else from the system's OEM code
// page, as Windows' own tools write them). (archive_names_linux.cpp, archive_names_windows.cpp)

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace hub::archive_names {

// archive_read_open_filename for the file.
int open_file(archive* reader, const std::filesystem::path& file, std::size_t block_size);

// The entry's path, its hard link's target and its symbolic link's text, as text (UTF-8 on Windows);
// none when the entry has none or the name can't be read.
std::optional<std::string> pathname(archive_entry* entry);
std::optional<std::string> hardlink(archive_entry* entry);
std::optional<std::string> symlink(archive_entry* entry);

// Where the disk writer puts the entry, and the file its hard link names.
void set_pathname(archive_entry* entry, const std::filesystem::path& path);
void set_hardlink(archive_entry* entry, const std::filesystem::path& path);

}  // namespace hub::archive_names
