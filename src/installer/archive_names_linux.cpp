// Paths and entry names with libarchive on Linux: paths as their bytes; an entry's path as UTF-8 when
// libarchive can give it so, else as the archive's own bytes.

#include "installer/archive_names.h"

namespace hub::archive_names {

namespace {

std::optional<std::string> text(const char* s) {
  if (s == nullptr) return std::nullopt;
  return std::string(s);
}

}  // namespace

int open_file(archive* reader, const std::filesystem::path& file, std::size_t block_size) {
  return archive_read_open_filename(reader, file.c_str(), block_size);
}

std::optional<std::string> pathname(archive_entry* entry) {
  const char* utf8 = archive_entry_pathname_utf8(entry);
  return text(utf8 != nullptr ? utf8 : archive_entry_pathname(entry));
}

std::optional<std::string> hardlink(archive_entry* entry) {
  return text(archive_entry_hardlink(entry));
}

std::optional<std::string> symlink(archive_entry* entry) {
  return text(archive_entry_symlink(entry));
}

void set_pathname(archive_entry* entry, const std::filesystem::path& path) {
  archive_entry_copy_pathname(entry, path.c_str());
}

void set_hardlink(archive_entry* entry, const std::filesystem::path& path) {
  archive_entry_copy_hardlink(entry, path.c_str());
}

}  // namespace hub::archive_names
