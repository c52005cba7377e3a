/*
 * Creates a file exclusively with open, using O_EXCL and O_NOFOLLOW, and wraps the descriptor in a
 * stdio stream; sync_file pushes that stream's writes out with fflush and then fsync.
 */
#include "platform/exclusive_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix_error.h"

namespace hub::platform {

Result<std::FILE*> create_new_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return make_error(errno_text(errno));
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    // errno is saved before close and unlink can overwrite it, and the empty file just made is
    // removed so no stray name stays behind.
    const int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return make_error(errno_text(err));
  }
  return f;
}

Result<void> sync_file(std::FILE* file) {
  if (std::fflush(file) != 0) return make_error(errno_text(errno));
  int rc = 0;
  // fsync is retried while it is interrupted by a signal.
  do {
    rc = ::fsync(::fileno(file));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return make_error(errno_text(errno));
  return Ok{};
}

}  // namespace hub::platform
