#include "logging/console.h"

#include <unistd.h>

#include <cerrno>

namespace hub::log {

bool console_colour(const char* no_color) noexcept {
  return no_color == nullptr || *no_color == '\0';
}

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

void ConsoleOutput::write_line(std::string_view line) noexcept {
  std::lock_guard lock(mu_);
  (void)write_all(fd_, line);
}

}  // namespace hub::log
