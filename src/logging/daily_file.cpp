/*
 * Appends log lines to one file per UTC day in dir_ and reopens whenever the clock's day differs
 * from the open file's. open_for opens the new file before it closes the old one. A failed open
 * therefore leaves the current descriptor, day and path in place, and write_line relies on this to
 * keep writing into the previous day's file.
 */
#include "logging/daily_file.h"

#include <fmt/format.h>

#include "logging/append_file.h"

namespace hub::log {

namespace {

std::string utc_date(std::chrono::system_clock::time_point t) {
  // Flooring a system_clock time to days gives the UTC calendar day.
  const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(t)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

}  // namespace

std::string daily_file_name(std::chrono::system_clock::time_point t) {
  return "hub.log." + utc_date(t);
}

DailyFileWriter::DailyFileWriter(std::filesystem::path dir, WallClock clock)
    : dir_(std::move(dir)), clock_(std::move(clock)) {}

DailyFileWriter::~DailyFileWriter() {
  close_append(fd_);
}

DailyFileWriter::DailyFileWriter(DailyFileWriter&& other) noexcept
    : dir_(std::move(other.dir_)),
      clock_(std::move(other.clock_)),
      path_(std::move(other.path_)),
      day_(other.day_),
      fd_(other.fd_) {
  // The moved-from writer gives up the descriptor, so its destructor cannot close the file the new
  // writer now owns.
  other.fd_ = NO_APPEND_FILE;
}

Result<void> DailyFileWriter::open() {
  return open_for(clock_());
}

Result<void> DailyFileWriter::open_for(std::chrono::system_clock::time_point now) {
  const auto day = std::chrono::floor<std::chrono::days>(now);
  std::filesystem::path path = dir_ / daily_file_name(now);
  auto opened = open_append(path);
  if (!opened) return Error{opened.error()};
  close_append(fd_);
  fd_ = *opened;
  day_ = day;
  path_ = std::move(path);
  return Ok{};
}

bool DailyFileWriter::write_line(std::string_view line) noexcept {
  try {
    const auto now = clock_();
    // After a failed reopen day_ keeps the old day, so every later line tries the new day's file
    // again.
    if (fd_ == NO_APPEND_FILE || std::chrono::floor<std::chrono::days>(now) != day_) (void)open_for(now);
  } catch (...) {
    // keep the current file
  }
  // Reached with no descriptor only when no file was ever opened or close() was called and
  // reopening failed.
  if (fd_ == NO_APPEND_FILE) return false;
  return append_all(fd_, line);
}

void DailyFileWriter::close() noexcept {
  close_append(fd_);
  fd_ = NO_APPEND_FILE;
}

}  // namespace hub::log
