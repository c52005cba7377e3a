#pragma once
// One log event and its line, the same for console and file:
//   2026-03-07T14:05:09.123456Z  INFO BrindlecotHub::manifest: message name=value
// On a coloured console the time stamp, the level and the target carry ANSI styles; the file never
// holds an escape sequence (an ESC inside a message is written as the text "\x1b").

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/log.h"

namespace hub::log {

struct LogEvent {
  std::chrono::system_clock::time_point time;
  Level level = Level::Info;
  std::string_view target;
  std::string_view message;
  std::vector<std::pair<std::string, std::string>> fields;  // written as " name=value" after the message
};

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level) noexcept;
// "2026-03-07T14:05:09.123456Z".
std::string format_timestamp(std::chrono::system_clock::time_point t);
// The whole line, ending with a line feed.
std::string format_line(const LogEvent& event, bool colour);

}  // namespace hub::log
