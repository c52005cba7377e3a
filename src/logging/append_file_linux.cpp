/*
 * Opens, appends to and closes the daily log file on Linux through a raw descriptor, reusing the
 * console's write_all loop for each append.
 */
#include "logging/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "logging/console.h"

namespace hub::log {

Result<AppendHandle> open_append(const std::filesystem::path& path) {
  // Mode 0666 is narrowed by the process umask, and O_CLOEXEC keeps the descriptor out of child
  // processes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Error{fmt::format("can't open {}: {}", path.string(), std::strerror(errno))};
  return fd;
}

bool append_all(AppendHandle file, std::string_view data) noexcept {
  return write_all(file, data);
}

void close_append(AppendHandle file) noexcept {
  if (file >= 0) ::close(file);
}

}  // namespace hub::log
