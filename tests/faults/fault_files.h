#pragma once
// Helpers the fault tests and their writer share: base64 for inline icon data, and reading a zip back.

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace hub::test {

// bin as standard base64 with padding.
inline std::string to_base64(const std::string& bin) {
  std::string out(sodium_base64_ENCODED_LEN(bin.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bin.data()), bin.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// The names and data of a zip's regular files; nullopt when it does not read back whole.
inline std::optional<std::map<std::string, std::string>> zip_files(const std::filesystem::path& zip) {
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  std::map<std::string, std::string> out;
  bool ok = archive_read_open_filename(a, zip.c_str(), 65536) == ARCHIVE_OK;
  archive_entry* e = nullptr;
  int r = ARCHIVE_OK;
  while (ok && (r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
    std::string data;
    char buf[65536];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
    if (n < 0) ok = false;
    if (archive_entry_filetype(e) == AE_IFREG) out[archive_entry_pathname(e)] = std::move(data);
  }
  if (r != ARCHIVE_EOF) ok = false;
  archive_read_free(a);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace hub::test
