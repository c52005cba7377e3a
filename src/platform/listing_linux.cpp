// Folder listings and the calls on their entries on Linux, through std::filesystem (no length limit
// here but the system's own).

#include "platform/listing.h"

#include <system_error>

namespace hub::platform {

namespace {

EntryType type_of(fs::file_type t) {
  switch (t) {
    case fs::file_type::regular:
      return EntryType::File;
    case fs::file_type::directory:
      return EntryType::Directory;
    case fs::file_type::symlink:
      return EntryType::Link;
    default:
      return EntryType::Other;
  }
}

// The entry's kind, size and time; none when it has gone meanwhile or cannot be looked at.
std::optional<FolderEntry> describe(const fs::directory_entry& e) {
  std::error_code ec;
  FolderEntry out;
  out.path = e.path();
  const fs::file_status st = e.symlink_status(ec);
  if (ec || st.type() == fs::file_type::not_found) return std::nullopt;
  out.type = type_of(st.type());
  if (out.type == EntryType::File) {
    out.size = e.file_size(ec);
    if (ec) return std::nullopt;
  }
  out.modified = e.last_write_time(ec);  // of a link, of what it leads to, when anything
  if (ec && out.type != EntryType::Link) return std::nullopt;
  return out;
}

}  // namespace

Result<std::vector<FolderEntry>> list_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return make_error(ec.message());
  std::vector<FolderEntry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (auto e = describe(*it)) entries.push_back(std::move(*e));
  }
  if (ec) return make_error(ec.message());
  return entries;
}

std::optional<FolderEntry> entry_at(const fs::path& path) {
  std::error_code ec;
  const fs::directory_entry e(path, ec);
  if (ec) return std::nullopt;
  return describe(e);
}

std::optional<EntryType> followed_type(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || st.type() == fs::file_type::not_found) return std::nullopt;
  return type_of(st.type());
}

Result<void> remove_entry(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return make_error(ec.message());
  return Ok{};
}

Result<void> remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return make_error(ec.message());
  return Ok{};
}

Result<void> rename_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return make_error(ec.message());
  return Ok{};
}

fs::path long_path(const fs::path& path) {
  return path;
}

}  // namespace hub::platform
