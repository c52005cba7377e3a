#include "announcements/replace_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace hub::announcements {

bool replace_file_contents(const std::filesystem::path& path, std::string_view bytes) {
  // In the same folder, so the rename stays on one file system.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  temp += REPLACEMENT_SUFFIX;
  const int fd = ::mkostemps(temp.data(), static_cast<int>(REPLACEMENT_SUFFIX.size()), O_CLOEXEC);
  if (fd < 0) return false;

  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  // The content must be on the disk before the new name points at it.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace hub::announcements
