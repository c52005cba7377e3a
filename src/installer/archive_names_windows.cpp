// Paths and entry names with libarchive on Windows: everything in UTF-16 through the wide-character
// calls (libarchive turns a zip's UTF-8 or OEM code page names into UTF-16 itself); entry names reach
// the Hub as UTF-8.

#include "installer/archive_names.h"

#include "platform/win32.h"

namespace hub::archive_names {

namespace {

std::optional<std::string> text(const wchar_t* s) {
  if (s == nullptr) return std::nullopt;
  return platform::win32::narrow(s);
}

}  // namespace

int open_file(archive* reader, const std::filesystem::path& file, std::size_t block_size) {
  return archive_read_open_filename_w(reader, file.c_str(), block_size);
}

std::optional<std::string> pathname(archive_entry* entry) {
  return text(archive_entry_pathname_w(entry));
}

std::optional<std::string> hardlink(archive_entry* entry) {
  return text(archive_entry_hardlink_w(entry));
}

std::optional<std::string> symlink(archive_entry* entry) {
  return text(archive_entry_symlink_w(entry));
}

void set_pathname(archive_entry* entry, const std::filesystem::path& path) {
  archive_entry_copy_pathname_w(entry, path.c_str());
}

void set_hardlink(archive_entry* entry, const std::filesystem::path& path) {
  archive_entry_copy_hardlink_w(entry, path.c_str());
}

}  // namespace hub::archive_names
