#include "logging/daily_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "logging/console.h"

namespace hub::log {

namespace {

std::string utc_date(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace

std::string daily_file_name(std::chrono::system_clock::time_point t) { return "hub.log." + utc_date(t); }

DailyFileWriter::DailyFileWriter(std::filesystem::path dir, WallClock clock)
    : dir_(std::move(dir)), clock_(std::move(clock)) {}

DailyFileWriter::~DailyFileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

DailyFileWriter::DailyFileWriter(DailyFileWriter&& other) noexcept
    : dir_(std::move(other.dir_)),
      clock_(std::move(other.clock_)),
      path_(std::move(other.path_)),
      day_(other.day_),
      fd_(other.fd_) {
  other.fd_ = -1;
}

Result<void> DailyFileWriter::open() { return open_for(clock_()); }

Result<void> DailyFileWriter::open_for(std::chrono::system_clock::time_point now) {
  const auto day = std::chrono::floor<std::chrono::days>(now);
  std::filesystem::path path = dir_ / daily_file_name(now);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return Error{fmt::format("can't open {}: {}", path.string(), std::strerror(errno))};
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  day_ = day;
  path_ = std::move(path);
  return Ok{};
}

bool DailyFileWriter::write_line(std::string_view line) noexcept {
  try {
    const auto now = clock_();
    if (fd_ < 0 || std::chrono::floor<std::chrono::days>(now) != day_) (void)open_for(now);
  } catch (...) {
    // keep the current file
  }
  if (fd_ < 0) return false;
  // One write(2) for the whole line; a short write (disk full, signal) finishes the same line.
  return write_all(fd_, line);
}

}  // namespace hub::log
