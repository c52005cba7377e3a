#pragma once
// The daily log file "hub.log.YYYY-MM-DD" (UTC date) in the logs folder. Lines are appended with
// O_APPEND and one write(2) per whole line, so two Hubs writing the same day's file never interleave
// inside a line. The first line written after UTC midnight goes into the new day's file.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace hub::log {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// "hub.log.2026-03-07" for a time on that UTC day.
std::string daily_file_name(std::chrono::system_clock::time_point t);

class DailyFileWriter {
 public:
  explicit DailyFileWriter(std::filesystem::path dir, WallClock clock = std::chrono::system_clock::now);
  ~DailyFileWriter();
  DailyFileWriter(DailyFileWriter&& other) noexcept;
  DailyFileWriter& operator=(DailyFileWriter&&) = delete;
  DailyFileWriter(const DailyFileWriter&) = delete;
  DailyFileWriter& operator=(const DailyFileWriter&) = delete;

  // Opens (creating or continuing) today's file. Fails when it can't be opened.
  Result<void> open();
  // Appends one whole line, switching files first when the UTC day has changed. When the new day's
  // file can't be opened the line goes on into the current file. False when nothing could be written.
  bool write_line(std::string_view line) noexcept;
  // Closes the file; the next line written opens the day's file again.
  void close() noexcept;
  // The file currently written.
  const std::filesystem::path& current_path() const noexcept { return path_; }

 private:
  Result<void> open_for(std::chrono::system_clock::time_point now);

  std::filesystem::path dir_;
  WallClock clock_;
  std::filesystem::path path_;
  std::chrono::sys_days day_{};  // the UTC day of the open file
  int fd_ = -1;
};

}  // namespace hub::log
