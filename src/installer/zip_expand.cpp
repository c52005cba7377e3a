// Zip expansion with libarchive. The archive is read twice: once to check that every entry stays inside
// the target, then to write the entries, so an unsafe archive leaves nothing behind.

#include "installer/zip_expand.h"

#include <archive.h>
#include <archive_entry.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "installer/archive_names.h"
#include "platform/environment.h"
#include "platform/utf8_locale.h"

namespace hub {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view EXTRACTION_FAILED = "archive extraction failed";
constexpr std::size_t READ_BLOCK = 64 * 1024;

struct Reader {
  archive* a = archive_read_new();
  ~Reader() {
    if (a != nullptr) archive_read_free(a);
  }
};

struct DiskWriter {
  archive* a = archive_write_disk_new();
  ~DiskWriter() {
    if (a != nullptr) archive_write_free(a);
  }
};

// An entry path as its components below the target: '\' separates like '/' (archives written on Windows),
// empty and "." components are dropped. None when the path is absolute, steps up with "..", or names a
// drive or a stream with ':'.
std::optional<std::vector<std::string>> relative_parts(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;
    parts.emplace_back(part);
  }
  return parts;
}

// Whether a symbolic link at `at` (its components) with this target text stays inside the target folder.
// Links are read the way the system follows them ('/' only); a backslash or a colon is refused outright.
// ".." may only lead the link: it then climbs the real folders that hold the link (nothing is written
// through a link), while a ".." after a name could climb out of wherever another link led.
bool link_stays_inside(const std::vector<std::string>& at, std::string_view link) {
  if (link.empty() || link.front() == '/' || link.find_first_of("\\:") != std::string_view::npos)
    return false;
  std::size_t depth = at.empty() ? 0 : at.size() - 1;  // the folder holding the link
  bool named = false;
  std::size_t start = 0;
  while (start <= link.size()) {
    std::size_t end = link.find('/', start);
    if (end == std::string_view::npos) end = link.size();
    const std::string_view part = link.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (named || depth == 0) return false;
      --depth;
    } else {
      named = true;
    }
  }
  return true;
}

fs::path below(const fs::path& target, const std::vector<std::string>& parts) {
  fs::path p = target;
  for (const std::string& part : parts) p /= platform::path_from_utf8(part);
  return p;
}

bool open_archive(Reader& reader, const fs::path& archive_path) {
  archive_read_support_format_zip(reader.a);
  return archive_names::open_file(reader.a, archive_path, READ_BLOCK) == ARCHIVE_OK;
}

// The first pass: every entry is a file, folder or link, and every entry and every link an entry makes
// stays inside the target.
bool all_entries_inside(const fs::path& archive_path) {
  Reader reader;
  if (reader.a == nullptr || !open_archive(reader, archive_path)) return false;
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(reader.a, &e);
    if (r == ARCHIVE_EOF) return true;
    if (r < ARCHIVE_WARN) return false;
    const std::optional<std::string> path = archive_names::pathname(e);
    if (!path) return false;
    auto parts = relative_parts(*path);
    if (!parts) return false;
    // Files, folders and links only: a named pipe, socket or device node has no place in a program's
    // folder, and a process allowed to make device nodes would make them.
    const auto type = archive_entry_filetype(e);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) return false;
    if (const auto hard = archive_names::hardlink(e); hard && !relative_parts(*hard)) return false;
    if (const auto sym = archive_names::symlink(e); sym && !link_stays_inside(*parts, *sym)) return false;
    if (archive_read_data_skip(reader.a) < ARCHIVE_WARN) return false;
  }
}

bool copy_data(archive* in, archive* out) {
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return true;
    if (r < ARCHIVE_WARN) return false;
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) return false;
  }
}

}  // namespace

Result<void> expand_zip(const fs::path& archive_path, const fs::path& target) {
  // libarchive converts entry names through the thread's locale; they are UTF-8 whatever the user's.
  const platform::Utf8Locale utf8;
  {
    Reader probe;
    DiskWriter probe_writer;
    if (probe.a == nullptr || probe_writer.a == nullptr)
      return Error{"extract failed: cannot set up the archive reader"};
  }
  std::error_code ec;
  fs::create_directories(target, ec);  // a failure shows when the entries are written
  // With links resolved, the checks against links on the way cover the entries only.
  fs::path root = fs::canonical(target, ec);
  if (ec) root = target;

  if (!all_entries_inside(archive_path)) return Error{std::string(EXTRACTION_FAILED)};

  Reader reader;
  DiskWriter writer;
  if (reader.a == nullptr || writer.a == nullptr)
    return Error{"extract failed: cannot set up the archive reader"};
  if (!open_archive(reader, archive_path)) return Error{std::string(EXTRACTION_FAILED)};
  archive_write_disk_set_options(
      writer.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(reader.a, &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return Error{std::string(EXTRACTION_FAILED)};
    const std::optional<std::string> path = archive_names::pathname(e);
    auto parts = path ? relative_parts(*path) : std::nullopt;
    if (!parts) return Error{std::string(EXTRACTION_FAILED)};
    if (parts->empty()) continue;  // the target folder itself
    archive_names::set_pathname(e, below(root, *parts));
    if (const std::optional<std::string> hard = archive_names::hardlink(e)) {
      auto hard_parts = relative_parts(*hard);
      if (!hard_parts) return Error{std::string(EXTRACTION_FAILED)};
      archive_names::set_hardlink(e, below(root, *hard_parts));
    }
    if (archive_write_header(writer.a, e) < ARCHIVE_WARN) return Error{std::string(EXTRACTION_FAILED)};
    if (!copy_data(reader.a, writer.a)) return Error{std::string(EXTRACTION_FAILED)};
    if (archive_write_finish_entry(writer.a) < ARCHIVE_WARN) return Error{std::string(EXTRACTION_FAILED)};
  }
  if (archive_write_close(writer.a) < ARCHIVE_WARN) return Error{std::string(EXTRACTION_FAILED)};
  return Ok{};
}

}  // namespace hub
