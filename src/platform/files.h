#pragma once
// Files that downloads write and installs read back: a file created afresh and written piece by piece,
// a whole file read through a read-only memory map, a fresh private folder, and the permission to run
// a downloaded program.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/result.h"

namespace hub::platform {

namespace fs = std::filesystem;

// Who may read a created file: only the user (downloads that are run or expanded), or whoever the
// user's defaults allow (files saved for the user).
enum class FileAccess { Private, UserDefault };

// A file created afresh, written in order and closed explicitly: whatever had the name before (a
// file, a link, a FIFO, a hard link to another file) is removed, not opened, and the new file is made
// exclusively. The descriptor is never inherited by a child process.
class OutputFile {
 public:
  static Result<OutputFile> create(const fs::path& path, FileAccess access);
  // A file made new at path, exclusively, with nothing removed first: fails when anything has the name
  // already (a link included, which is not followed). The descriptor is never inherited either.
  static Result<OutputFile> create_new(const fs::path& path, FileAccess access);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // closes, ignoring errors

  // Writes all of the bytes; the error text is the system's.
  Result<void> write(std::string_view bytes);
  // Puts everything written so far on the disk itself (not only in the system's cache), so that it
  // survives a power loss; the error text is the system's.
  Result<void> sync();
  // Hands everything to the system and closes; reports what the system reports on the way.
  Result<void> close();

 private:
  explicit OutputFile(int fd) noexcept : fd_(fd) {}
  int fd_ = -1;
};

// A whole regular file mapped read-only: its bytes are read from the page cache as they are used,
// never copied onto the heap. The mapping stays valid while the object lives.
class MappedFile {
 public:
  static Result<MappedFile> open(const fs::path& path);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const unsigned char> bytes() const noexcept { return {data_, size_}; }

 private:
  MappedFile(const unsigned char* data, std::size_t size) noexcept : data_(data), size_(size) {}
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Puts everything written to the files (closed or not) on the disk itself, as OutputFile::sync does
// for one, with as few flushes as the system allows: on Linux, for more than a few files, one for all
// the files on one file system, so that many small files cost about as much as one. The error text is
// the system's.
Result<void> sync_files(std::span<const fs::path> files);

// A new, empty folder under parent that only the user can enter, named prefix and six random
// characters. The error text is the system's.
Result<fs::path> make_unique_dir(const fs::path& parent, std::string_view prefix);

// Lets the user run the file (read, write and execute for the user alone).
Result<void> make_executable(const fs::path& file);

}  // namespace hub::platform
