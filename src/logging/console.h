#pragma once
// The console output: whole lines written to a descriptor (standard output in the Hub).

#include <mutex>
#include <string_view>

namespace hub::log {

// Colour unless NO_COLOR holds a non-empty value (value is getenv("NO_COLOR"), nullptr when unset).
bool console_colour(const char* no_color) noexcept;

// Writes each line with as few write(2) calls as the descriptor takes, one line at a time, so lines
// from different threads never interleave.
class ConsoleOutput {
 public:
  ConsoleOutput(int fd, bool colour) noexcept : fd_(fd), colour_(colour) {}
  bool colour() const noexcept { return colour_; }
  void write_line(std::string_view line) noexcept;

 private:
  int fd_;
  bool colour_;
  std::mutex mu_;
};

// Writes all of data to fd, retrying after EINTR and short writes. False when the descriptor fails.
bool write_all(int fd, std::string_view data) noexcept;

}  // namespace hub::log
