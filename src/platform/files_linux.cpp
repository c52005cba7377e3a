// Download files on Linux: unlink, then an exclusive open on a close-on-exec descriptor, write and close;
// mmap for reading back, mkdtemp for fresh folders.

#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_error.h"

namespace hub::platform {

Result<OutputFile> OutputFile::create(const fs::path& path, FileAccess access) {
  // Whatever has the name goes first: opening it could wait for a reader (a FIFO), write through a
  // link, or change the file a hard link shares. The new file is then made exclusively, so nothing
  // planted meanwhile is opened either.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return make_error(errno_text(errno));
  return create_new(path, access);
}

Result<OutputFile> OutputFile::create_new(const fs::path& path, FileAccess access) {
  const mode_t mode = access == FileAccess::Private ? 0600 : 0666;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return make_error(errno_text(errno));
  return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> OutputFile::write(std::string_view bytes) {
  if (fd_ < 0) return make_error(errno_text(EBADF));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok{};
}

Result<void> OutputFile::sync() {
  if (fd_ < 0) return make_error(errno_text(EBADF));
  int rc = 0;
  do {
    rc = ::fsync(fd_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return make_error(errno_text(errno));
  return Ok{};
}

Result<void> OutputFile::close() {
  if (fd_ < 0) return make_error(errno_text(EBADF));
  // close() reports write errors that surfaced late (a full disk on some file systems, EIO); the
  // descriptor is gone afterwards whatever it returns.
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0 && errno != EINTR) return make_error(errno_text(errno));
  return Ok{};
}

Result<void> sync_files(std::span<const fs::path> files) {
  // A few files are flushed one by one. For many, syncfs writes out everything of their file system at
  // once (also what other programs wrote and have not flushed yet): once per file system, through the
  // first of the files on it. The others are only looked up (not opened), which is most of the cost.
  constexpr std::size_t ONE_BY_ONE = 32;
  const auto flush = [](const fs::path& file, bool whole_file_system) -> Result<void> {
    int fd = -1;
    do {
      fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return make_error(errno_text(errno));
    int rc = 0;
    if (whole_file_system) {
      rc = ::syncfs(fd);
    } else {
      do {
        rc = ::fsync(fd);
      } while (rc != 0 && errno == EINTR);
    }
    const int err = errno;
    ::close(fd);
    if (rc != 0) return make_error(errno_text(err));
    return Ok{};
  };
  if (files.size() <= ONE_BY_ONE) {
    for (const fs::path& file : files) {
      if (auto r = flush(file, false); !r) return r;
    }
    return Ok{};
  }
  std::vector<dev_t> synced;
  for (const fs::path& file : files) {
    struct stat st {};
    if (::fstatat(AT_FDCWD, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return make_error(errno_text(errno));
    }
    // As the open above refuses one (O_NOFOLLOW): a link's own file system need not hold its target.
    if (S_ISLNK(st.st_mode)) return make_error(errno_text(ELOOP));
    if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
    if (auto r = flush(file, true); !r) return r;
    synced.push_back(st.st_dev);
  }
  return Ok{};
}

Result<MappedFile> MappedFile::open(const fs::path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return make_error(errno_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return make_error(errno_text(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return make_error("not a regular file");
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size == 0) {
    ::close(fd);
    return MappedFile(nullptr, 0);
  }
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  const int err = errno;
  ::close(fd);  // the mapping keeps the file
  if (p == MAP_FAILED) return make_error(errno_text(err));
  // Read once from start to end: read ahead, and let the pages go behind.
  (void)::madvise(p, size, MADV_SEQUENTIAL);
  return MappedFile(static_cast<const unsigned char*>(p), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
}

Result<fs::path> make_unique_dir(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) return make_error(errno_text(errno));  // mode 0700
  return fs::path(buf.data());
}

Result<void> make_executable(const fs::path& file) {
  if (::chmod(file.c_str(), 0700) != 0) return make_error(errno_text(errno));
  return Ok{};
}

}  // namespace hub::platform
