/*
 * Builds one log line: a UTC timestamp, the level name right-aligned to five characters, the
 * target, the message and name=value fields, ending in a newline. With colour on, the timestamp,
 * level and target are each wrapped in a terminal style and a reset. Every escape byte in the
 * event's text is written as the four characters \x1b, with or without colour, so no control
 * sequence from outside reaches the terminal.
 */
#include "logging/line_format.h"

namespace hub::log {

namespace {

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kReset = "\x1b[0m";

std::string_view level_style(Level level) {
  switch (level) {
    case Level::Trace:
      return "\x1b[35m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Error:
      return "\x1b[31m";
  }
  // Only a value outside the enum reaches this line; it gets no style.
  return "";
}

// Text from outside must not smuggle terminal controls into a line.
void append_clean(std::string& out, std::string_view s) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b') {
      // Example: "a", ESC, "b" is written as a\x1bb. The text between escapes is copied in runs,
      // not byte by byte.
      out.append(s.substr(from, i - from));
      out.append("\\x1b");
      from = i + 1;
    }
  }
  out.append(s.substr(from));
}

void append_styled(std::string& out, std::string_view style, std::string_view s, bool colour) {
  if (colour) out.append(style);
  append_clean(out, s);
  // A reset is added only when a style was written, so uncoloured lines hold no escape bytes at
  // all.
  if (colour) out.append(kReset);
}

}  // namespace

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "?";
}

std::string format_timestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
  auto secs = us / 1'000'000;
  auto frac = us % 1'000'000;
  // Division truncates toward zero, so times before 1970 are moved down one second. For us = -1,
  // secs becomes -1 and frac 999999, giving 1969-12-31T23:59:59.999999Z.
  if (frac < 0) {
    frac += 1'000'000;
    secs -= 1;
  }
  // The civil date and time of day in UTC, by calendar arithmetic (no C library call).
  const sys_seconds whole{seconds{secs}};
  const sys_days day = floor<days>(whole);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{whole - day};
  // Written digit by digit: this runs on every logging thread for every accepted event.
  char buf[] = "0000-00-00T00:00:00.000000Z";
  auto put = [&buf](std::size_t at, std::size_t width, long long v) {
    // Digits are written right to left into a fixed width, so smaller values are zero-padded.
    for (std::size_t i = width; i-- > 0;) {
      buf[at + i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  };
  put(0, 4, static_cast<int>(date.year()));
  put(5, 2, static_cast<unsigned>(date.month()));
  put(8, 2, static_cast<unsigned>(date.day()));
  put(11, 2, time.hours().count());
  put(14, 2, time.minutes().count());
  put(17, 2, time.seconds().count());
  put(20, 6, frac);
  // sizeof buf counts the terminating NUL, which is left out: the text is 27 characters.
  return std::string(buf, sizeof buf - 1);
}

std::string format_line(const LogEvent& event, bool colour) {
  std::string out;
  out.reserve(48 + event.target.size() + event.message.size());
  append_styled(out, kDim, format_timestamp(event.time), colour);
  out.push_back(' ');
  const std::string_view level_text = level_name(event.level);
  // The padding right-aligns the level name: "INFO" becomes " INFO" and "ERROR" gets none.
  std::string padded(5 - level_text.size(), ' ');
  padded.append(level_text);
  append_styled(out, level_style(event.level), padded, colour);
  out.push_back(' ');
  append_styled(out, kBold, event.target, colour);
  out.append(": ");
  // The message and fields are never styled, but they are still cleaned of escape bytes.
  append_clean(out, event.message);
  for (const auto& [name, value] : event.fields) {
    out.push_back(' ');
    append_clean(out, name);
    out.push_back('=');
    append_clean(out, value);
  }
  out.push_back('\n');
  return out;
}

}  // namespace hub::log
