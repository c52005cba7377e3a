#pragma once
// Listing a folder, and the file calls on what a listing finds (its kind, its removal, a rename), right
// at any path length: on Windows through the "\\?\" form of the path, which the system's file calls
// take past MAX_PATH (std::filesystem of the C++ runtime linked here does not: it lists the working
// folder instead of one whose path reaches 260 units); on Linux through std::filesystem.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/result.h"

namespace hub::platform {

namespace fs = std::filesystem;

// What a folder entry is, the entry itself: a link is not followed. Link: a symbolic link (on Windows
// also a junction or another name-surrogate reparse point); Other: a device, a pipe, a socket.
enum class EntryType { File, Directory, Link, Other };

struct FolderEntry {
  // The listed folder's path joined with the entry's name as listed; on Windows the folder's "\\?\"
  // form, so that the calls here reach exactly this entry (a name that ends in dots or spaces too).
  fs::path path;
  EntryType type = EntryType::Other;
  std::uint64_t size = 0;         // of a regular file, in bytes
  fs::file_time_type modified{};  // last written (of a link: whatever the system says, if anything)
};

// The folder's entries, "." and ".." left out, in the order the system gives them. The error text is the
// system's: the folder is missing, is not a folder, or cannot be read.
Result<std::vector<FolderEntry>> list_folder(const fs::path& folder);

// What the path names, a link itself rather than its target; none when nothing is there or it cannot be
// looked at.
std::optional<FolderEntry> entry_at(const fs::path& path);

// The kind of what the path names with links followed (File, Directory or Other); none when nothing is
// there, or a link leads nowhere.
std::optional<EntryType> followed_type(const fs::path& path);

// Removes a file, a link (never what it leads to) or an empty folder; nothing at the path is no error.
// The error text is the system's.
Result<void> remove_entry(const fs::path& path);

// Removes the path and, for a folder, everything in it; links inside are removed, never followed.
// Nothing at the path is no error. Goes on past what cannot be removed and reports the first failure.
Result<void> remove_tree(const fs::path& path);

// Renames the file or folder, replacing a file of the new name. The error text is the system's. On Windows, a
// replace refused because another process has the file of the new name (or the renamed one) open without
// sharing its deletion is tried again for up to RENAME_RETRY_LIMIT.
Result<void> rename_entry(const fs::path& from, const fs::path& to);
inline constexpr std::chrono::milliseconds RENAME_RETRY_LIMIT{2000};

// The path in the form the system's file calls take at any length, for the calls that open a file
// themselves (file streams, libraries given a file name): on Windows the absolute "\\?\" form
// ("\\?\C:\a\b", "\\?\UNC\server\share\a"); on Linux the path as it is.
fs::path long_path(const fs::path& path);

}  // namespace hub::platform
