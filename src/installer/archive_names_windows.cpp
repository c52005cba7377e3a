// Paths and entry names with libarchive on Windows: everything in UTF-16 through the wide-character
// calls; entry names reach the Hub as UTF-8. A zip entry's name is UTF-8 when the entry says so (its
// UTF-8 flag, or Info-ZIP's Unicode path field, which libarchive reads itself); any other name is in the
// OEM code page, as Windows' own tools and most older ones write them. libarchive would take those as
// the C runtime's locale gives them ("C": each byte its own character), so the reader is told the code
// page.

#include "installer/archive_names.h"

#include <windows.h>

#include <string>

#include "platform/win32.h"

namespace hub::archive_names {

namespace {

std::optional<std::string> text(const wchar_t* s) {
  if (s == nullptr) return std::nullopt;
  return platform::win32::narrow(s);
}

}  // namespace

int open_file(archive* reader, const std::filesystem::path& file, std::size_t block_size) {
  const std::string oem = "CP" + std::to_string(::GetOEMCP());
  // Names the zip does not flag as UTF-8 are read from the system's OEM code page (one that libarchive
  // does not know leaves them as before).
  (void)archive_read_set_option(reader, "zip", "hdrcharset", oem.c_str());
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
