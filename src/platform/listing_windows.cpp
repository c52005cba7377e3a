// Folder listings and the calls on their entries on Windows: FindFirstFileExW, GetFileAttributesExW,
// DeleteFileW, RemoveDirectoryW and MoveFileExW, each given the "\\?\" form of the path, which they take
// at any length.

#include "platform/listing.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/win32.h"

namespace hub::platform {

namespace {

// FILETIME counts 100 ns from 1601-01-01; the system clock counts from 1970-01-01.
constexpr long long FILETIME_TO_UNIX = 116444736000000000LL;

fs::file_time_type file_time(const FILETIME& ft) {
  const long long ticks =
      static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  const std::chrono::duration<long long, std::ratio<1, 10'000'000>> since(ticks - FILETIME_TO_UNIX);
  const std::chrono::system_clock::time_point sys(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
  return std::chrono::file_clock::from_sys(sys);
}

// A symbolic link, a junction or a mount point: a name for another place, not a file of its own. Other
// reparse points (files kept in the cloud, deduplicated files) are what their attributes say.
bool is_name_surrogate(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

FolderEntry entry_from(fs::path path, const WIN32_FIND_DATAW& data) {
  FolderEntry e;
  e.path = std::move(path);
  if (is_name_surrogate(data.dwFileAttributes, data.dwReserved0)) {
    e.type = EntryType::Link;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    e.type = EntryType::Directory;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    e.type = EntryType::Other;
  } else {
    e.type = EntryType::File;
    e.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  e.modified = file_time(data.ftLastWriteTime);
  return e;
}

class FindHandle {
 public:
  explicit FindHandle(HANDLE h) noexcept : h_(h) {}
  ~FindHandle() {
    if (h_ != INVALID_HANDLE_VALUE) ::FindClose(h_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const noexcept { return h_; }

 private:
  HANDLE h_;
};

HANDLE find_first(const std::wstring& pattern, WIN32_FIND_DATAW& data) {
  return ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                            FIND_FIRST_EX_LARGE_FETCH);
}

bool is_missing(DWORD err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

}  // namespace

fs::path long_path(const fs::path& path) {
  const std::wstring& given = path.native();
  if (given.rfind(L"\\\\?\\", 0) == 0 || given.rfind(L"\\\\.\\", 0) == 0) return path;
  if (given.empty()) return path;
  // The absolute form ("/" turned into "\", "." and ".." resolved), at whatever length.
  std::wstring full(given.size() + MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);
  }
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return fs::path(full);
  if (full.rfind(L"\\\\", 0) == 0) return fs::path(L"\\\\?\\UNC\\" + full.substr(2));
  return fs::path(L"\\\\?\\" + full);
}

Result<std::vector<FolderEntry>> list_folder(const fs::path& folder) {
  // Each entry's path is the folder's "\\?\" form joined with the name exactly as listed, which every
  // call takes as it is: normalised again, a path loses the dots and spaces that end its names, and a
  // call on "evil." would reach "evil".
  const fs::path exact = long_path(folder);
  std::wstring pattern = exact.native();
  if (pattern.empty()) return make_error(win32::error_text(ERROR_PATH_NOT_FOUND));
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  const FindHandle find(find_first(pattern, data));
  std::vector<FolderEntry> entries;
  if (find.get() == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    // Nothing matched: an empty folder (only a root has not even "." and "..").
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES) return entries;
    return make_error(win32::error_text(err));
  }
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    entries.push_back(entry_from(exact / data.cFileName, data));
  } while (::FindNextFileW(find.get(), &data));
  const DWORD err = ::GetLastError();
  if (err != ERROR_NO_MORE_FILES) return make_error(win32::error_text(err));
  return entries;
}

std::optional<FolderEntry> entry_at(const fs::path& path) {
  const std::wstring full = long_path(path).native();
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (full.empty() || !::GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &info))
    return std::nullopt;
  WIN32_FIND_DATAW data{};
  data.dwFileAttributes = info.dwFileAttributes;
  data.ftLastWriteTime = info.ftLastWriteTime;
  data.nFileSizeHigh = info.nFileSizeHigh;
  data.nFileSizeLow = info.nFileSizeLow;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // The reparse tag, which only a search gives (the path itself as the pattern: no wildcard).
    WIN32_FIND_DATAW found{};
    const FindHandle find(find_first(full, found));
    if (find.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    data.dwReserved0 = found.dwReserved0;
  }
  return entry_from(path, data);
}

std::optional<EntryType> followed_type(const fs::path& path) {
  const std::wstring full = long_path(path).native();
  if (full.empty()) return std::nullopt;
  const DWORD attributes = ::GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  DWORD followed = attributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // Opened through the link: the attributes of what it leads to.
    HANDLE h = ::CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (!read) return std::nullopt;
    followed = info.dwFileAttributes;
  }
  if ((followed & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryType::Directory;
  if ((followed & FILE_ATTRIBUTE_DEVICE) != 0) return EntryType::Other;
  return EntryType::File;
}

Result<void> remove_entry(const fs::path& path) {
  const std::wstring full = long_path(path).native();
  if (full.empty()) return make_error(win32::error_text(ERROR_PATH_NOT_FOUND));
  const DWORD attributes = ::GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = ::GetLastError();
    if (is_missing(err)) return Ok{};
    return make_error(win32::error_text(err));
  }
  // A folder, or a link to one (a junction, a folder's symbolic link), goes with RemoveDirectoryW, which
  // removes the link itself.
  const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(full.c_str()) != 0
                                                                    : ::DeleteFileW(full.c_str()) != 0;
  if (!removed) {
    const DWORD err = ::GetLastError();
    if (is_missing(err)) return Ok{};
    return make_error(win32::error_text(err));
  }
  return Ok{};
}

Result<void> remove_tree(const fs::path& path) {
  const std::optional<FolderEntry> here = entry_at(path);
  if (!here) return Ok{};
  Result<void> first = Ok{};
  if (here->type == EntryType::Directory) {
    auto entries = list_folder(path);
    if (!entries) {
      first = make_error(entries.error());
    } else {
      for (const FolderEntry& e : *entries) {
        Result<void> r = e.type == EntryType::Directory ? remove_tree(e.path) : remove_entry(e.path);
        if (!r && first) first = r;
      }
    }
  }
  Result<void> r = remove_entry(path);
  if (!r && first) first = r;
  return first;
}

Result<void> rename_entry(const fs::path& from, const fs::path& to) {
  const std::wstring source = long_path(from).native();
  const std::wstring target = long_path(to).native();
  // While another process has the file of the new name open without sharing its deletion (a virus
  // scanner or the search indexer looking at a file just written, a reader of it), Windows refuses to
  // replace it (error 5 or 32); it is let go of within moments, so the move is tried again for up to
  // RENAME_RETRY_LIMIT. A folder or a read-only file of that name is refused for good, at once.
  const auto deadline = std::chrono::steady_clock::now() + RENAME_RETRY_LIMIT;
  for (DWORD pause = 1;; pause = std::min<DWORD>(pause * 2, 50)) {
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return Ok{};
    const DWORD err = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool for_good = attributes != INVALID_FILE_ATTRIBUTES &&
                          (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0;
    if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || for_good ||
        std::chrono::steady_clock::now() >= deadline) {
      return make_error(win32::error_text(err));
    }
    ::Sleep(pause);
  }
}

}  // namespace hub::platform
