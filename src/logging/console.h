#pragma once
// The console output: whole lines written to a descriptor (standard output in the Hub).

#include <mutex>
#include <string_view>

namespace hub::log {

// The C runtime's descriptors of standard output and standard error (the same numbers on every system).
inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;

// Colour unless NO_COLOR holds a non-empty value (value is NO_COLOR's value, nullptr when unset).
bool console_colour(const char* no_color) noexcept;

// Writes each line with as few system writes as the descriptor takes, one line at a time, so lines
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

// Writes all of data to the C runtime's descriptor fd, going on after interruptions and short writes.
// False when the descriptor fails. (console_linux.cpp, console_windows.cpp)
bool write_all(int fd, std::string_view data) noexcept;

}  // namespace hub::log
