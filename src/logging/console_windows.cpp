// Writing to a descriptor on Windows: the C runtime's _write, which takes at most INT_MAX bytes a call.

#include "logging/console.h"

#include <io.h>

#include <climits>

namespace hub::log {

bool write_all(int fd, std::string_view data) noexcept {
  while (!data.empty()) {
    const unsigned chunk = data.size() > INT_MAX ? unsigned{INT_MAX} : static_cast<unsigned>(data.size());
    const int n = ::_write(fd, data.data(), chunk);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace hub::log
