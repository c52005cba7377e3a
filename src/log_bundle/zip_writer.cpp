#include "log_bundle/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "log_bundle/log_copy.h"
#include "log_bundle/zip_entry_name.h"
#include "platform/exclusive_file.h"
#include "platform/listing.h"

namespace hub::log_bundle {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t DATA_CHUNK = 64 * 1024;
constexpr int NEW_NAME_ATTEMPTS = 16;

struct ArchiveCloser {
  void operator()(archive* a) const noexcept { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const noexcept { archive_entry_free(e); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;
using EntryPtr = std::unique_ptr<archive_entry, EntryFree>;

// libarchive's message, with the system's reason when it has one ("Write error: No space left on device").
std::string archive_reason(archive* a) {
  const char* s = archive_error_string(a);
  std::string reason =
      s != nullptr && *s != '\0' ? std::string(s) : std::string("the zip could not be written");
  const int err = archive_errno(a);
  if (err > 0) {
    const std::string system = std::generic_category().message(err);
    if (reason.find(system) == std::string::npos) reason += ": " + system;
  }
  return reason;
}

std::time_t to_time_t(fs::file_time_type t) {
  return std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(t)));
}

// A file of a new name beside `archive`, created exclusively (an existing file or link of that name is
// never opened), named as zip_folder says.
Result<std::pair<fs::path, std::FILE*>> create_part_file(const fs::path& archive) {
  std::random_device rd;
  std::string last;
  for (int attempt = 0; attempt < NEW_NAME_ATTEMPTS; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(rd()));
    // Put together in the path's own form: a narrow round trip would lose what the ANSI code page lacks.
    fs::path name = ".";
    name += archive.filename();
    name += std::string(".") + suffix + std::string(ZIP_TEMPORARY_SUFFIX);
    const fs::path part = archive.parent_path() / name;
    auto f = platform::create_new_file(part);
    if (f) return std::pair{part, f.value()};
    if (!platform::entry_at(part)) return make_error(f.error());
    last = f.error();  // the name is taken: try another
  }
  return make_error(last);
}

class ZipWriter {
 public:
  // `buffer` holds each file's data on its way into the archive. After a failed write, freeing the
  // archive still finishes the entry from it, so it must outlive the archive.
  ZipWriter(archive* a, std::vector<char>& buffer) : a_(a), buf_(buffer) {}

  Result<void> add_tree(const fs::path& dir, const std::string& name) {
    if (auto r = add_entry(dir, name, AE_IFDIR, 0755, 0); !r) return r;
    auto listed = platform::list_folder(dir);
    if (!listed) return make_error("cannot list " + path_text(dir) + ": " + listed.error());
    std::vector<platform::FolderEntry> children = std::move(*listed);
    std::sort(children.begin(), children.end(),
              [](const platform::FolderEntry& x, const platform::FolderEntry& y) { return x.path < y.path; });
    for (const platform::FolderEntry& child : children) {
      const std::string child_name = name + "/" + path_text(child.path.filename());
      Result<void> r;
      if (child.type == platform::EntryType::Directory) {
        r = add_tree(child.path, child_name);
      } else if (child.type == platform::EntryType::File) {
        r = add_file(child.path, child_name);
      }
      if (!r) return r;
    }
    return Ok{};
  }

 private:
  Result<void> add_entry(const fs::path& p, const std::string& name, unsigned type, int perm,
                         std::uint64_t size) {
    EntryPtr e(archive_entry_new());
    if (!e) return make_error("out of memory");
    set_entry_name(e.get(), name);
    archive_entry_set_filetype(e.get(), type);
    archive_entry_set_perm(e.get(), static_cast<mode_t>(perm));
    if (type == AE_IFREG) archive_entry_set_size(e.get(), static_cast<la_int64_t>(size));
    if (const auto here = platform::entry_at(p))
      archive_entry_set_mtime(e.get(), to_time_t(here->modified), 0);
    if (archive_write_header(a_, e.get()) != ARCHIVE_OK) return make_error(archive_reason(a_));
    return Ok{};
  }

  Result<void> add_file(const fs::path& p, const std::string& name) {
    const auto here = platform::entry_at(p);
    if (!here) return make_error("cannot read " + path_text(p) + ": " + "it has gone");
    const std::uint64_t size = here->size;
    errno = 0;
    std::ifstream in(platform::long_path(p), std::ios::binary);
    if (!in)
      return make_error("cannot read " + path_text(p) + ": " +
                        std::generic_category().message(errno ? errno : EIO));
    if (auto r = add_entry(p, name, AE_IFREG, 0644, size); !r) return r;
    std::vector<char>& buf = buf_;
    std::uint64_t left = size;
    while (left > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
      in.read(buf.data(), static_cast<std::streamsize>(want));
      if (static_cast<std::size_t>(in.gcount()) != want) {
        return make_error("cannot read " + path_text(p) + ": the file changed while it was zipped");
      }
      const la_ssize_t wrote = archive_write_data(a_, buf.data(), want);
      if (wrote < 0 || static_cast<std::size_t>(wrote) != want) return make_error(archive_reason(a_));
      left -= want;
    }
    return Ok{};
  }

  archive* a_;
  std::vector<char>& buf_;
};

Result<void> write_zip(std::FILE* out, const fs::path& folder) {
  std::vector<char> buffer(DATA_CHUNK);  // declared first: destroyed after the archive
  ArchivePtr a(archive_write_new());
  if (!a) return make_error("out of memory");
  Result<void> written;
  // Without padding: by default the output is filled up to a block of 10,240 bytes, zeros after the
  // end record that strict readers refuse.
  if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
      archive_write_set_options(a.get(), "zip:compression=deflate,hdrcharset=UTF-8") != ARCHIVE_OK ||
      archive_write_open_FILE(a.get(), out) != ARCHIVE_OK) {
    written = make_error(archive_reason(a.get()));
  } else {
    written = ZipWriter(a.get(), buffer).add_tree(folder, path_text(folder.filename()));
    if (written && archive_write_close(a.get()) != ARCHIVE_OK) written = make_error(archive_reason(a.get()));
  }
  return written;
}

}  // namespace

Result<void> zip_folder(const fs::path& folder, const fs::path& archive) {
  auto part = create_part_file(archive);
  if (!part) return make_error(part.error());
  auto [part_path, file] = part.value();

  Result<void> written = write_zip(file, folder);
  // The archive must be on the disk before the final name points at it.
  if (written) {
    auto synced = platform::sync_file(file);
    if (!synced) written = make_error(synced.error());
  }
  errno = 0;
  if (std::fclose(file) != 0 && written)
    written = make_error(std::generic_category().message(errno ? errno : EIO));
  if (written) {
    auto renamed = platform::rename_entry(part_path, archive);
    if (!renamed) written = make_error(renamed.error());
  }
  if (!written) (void)platform::remove_entry(part_path);
  return written;
}

}  // namespace hub::log_bundle
