// Writing to a descriptor on Linux: write(2).

#include "logging/console.h"

#include <unistd.h>

#include <cerrno>

namespace hub::log {

bool write_all(int fd, std::string_view data) noexcept {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace hub::log
