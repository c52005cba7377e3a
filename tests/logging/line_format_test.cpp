/*
 * Tests how one log event becomes a text line: a fixed-width UTC timestamp, the level
 * right-aligned in five columns, the target, the message and key=value fields, with escape bytes
 * from the message shown as text. The coloured form adds styling around the time, level and target
 * only, so stripping the styling must give back the plain line. ConsoleOutput and console_colour
 * are checked against the same two forms.
 */
#include "logging/line_format.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "logging/console.h"
#include "logging/pipeline.h"

namespace hub::log {
namespace {

using namespace std::chrono;

// 2026-03-07T14:05:09.123456Z
system_clock::time_point sample_time() {
  return sys_days{year{2026} / March / 7} + hours{14} + minutes{5} + seconds{9} + microseconds{123456};
}

// Removes each sequence that starts with ESC and [ and runs through the next m; the loop's ++i
// steps past that m. Plain text is copied unchanged.
std::string strip_escapes(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && s[i] != 'm') ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

TEST(LineFormat, LevelsAreRightAlignedInFive) {
  struct Case {
    Level level;
    const char* text;
  };
  // Four-letter names get one leading space, so the target always starts in the same column.
  for (const auto& c : {Case{Level::Trace, "TRACE"}, Case{Level::Debug, "DEBUG"}, Case{Level::Info, " INFO"},
                        Case{Level::Warn, " WARN"}, Case{Level::Error, "ERROR"}}) {
    const LogEvent e{sample_time(), c.level, "BrindlecotHub::manifest", "using built-in manifest", {}};
    EXPECT_EQ(format_line(e, false), std::string("2026-03-07T14:05:09.123456Z ") + c.text +
                                         " BrindlecotHub::manifest: using built-in manifest\n");
  }
}

TEST(LineFormat, TimeStampKeepsSixDigitsAndFieldsFollowTheMessage) {
  const auto t =
      sys_days{year{2025} / December / 31} + hours{23} + minutes{59} + seconds{59} + microseconds{5};
  // Fields follow the message as space-separated key=value pairs in the order given.
  const LogEvent e{t, Level::Warn, "libcurl", "slow", {{"host", "a.example"}, {"ms", "1200"}}};
  // Five microseconds print as 000005, keeping all six digits.
  EXPECT_EQ(format_line(e, false),
            "2025-12-31T23:59:59.000005Z  WARN libcurl: slow host=a.example ms=1200\n");
  // The epoch prints with an all-zero fraction at the same width.
  EXPECT_EQ(format_timestamp(sys_days{year{1970} / January / 1}), "1970-01-01T00:00:00.000000Z");
}

TEST(LineFormat, ColouredLineStylesTimeLevelAndTargetOnly) {
  const LogEvent e{sample_time(), Level::Error, "BrindlecotHub", "install failed", {}};
  const std::string coloured = format_line(e, true);
  EXPECT_EQ(coloured,
            "\x1b[2m2026-03-07T14:05:09.123456Z\x1b[0m \x1b[31mERROR\x1b[0m \x1b[1mBrindlecotHub\x1b[0m: "
            "install failed\n");
  // Removing the styling must give exactly the plain line, so colour adds nothing but escapes.
  EXPECT_EQ(strip_escapes(coloured), format_line(e, false));
}

TEST(LineFormat, EscapeInsideAMessageNeverReachesTheLine) {
  const LogEvent e{
      sample_time(), Level::Info, "BrindlecotHub", "server said \x1b[2Jhi", {{"k", "\x1b]0;t\x07"}}};
  const std::string plain = format_line(e, false);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  // The escape byte is written as the visible text \x1b, and the rest of the message is kept.
  EXPECT_NE(plain.find("server said \\x1b[2Jhi"), std::string::npos);
  const std::string coloured = format_line(e, true);
  EXPECT_EQ(strip_escapes(coloured), plain);
}

TEST(ConsoleColour, FollowsNoColor) {
  // Only an unset or empty NO_COLOR gives colour; any other value turns it off, even "0" or
  // "false".
  EXPECT_TRUE(console_colour(nullptr));  // unset
  EXPECT_TRUE(console_colour(""));       // set, empty
  EXPECT_FALSE(console_colour("1"));
  EXPECT_FALSE(console_colour("0"));
  EXPECT_FALSE(console_colour("false"));
}

// The pipeline's console output through a real pipe, with and without colour.
std::string console_output(bool colour) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  {
    // Trace lets both events through, and the clock always returns the sample time, so the output
    // is exact.
    Pipeline p(*Filter::parse("trace"), std::make_unique<ConsoleOutput>(fds[1], colour), nullptr, nullptr,
               [] { return sample_time(); });
    p.emit(Level::Info, "BrindlecotHub", "one");
    p.emit(Level::Debug, "qt.qml", "two");
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  return out;
}

TEST(ConsoleOutput, WritesTheSameLinesStyledOrPlain) {
  const std::string plain = console_output(false);
  EXPECT_EQ(plain,
            "2026-03-07T14:05:09.123456Z  INFO BrindlecotHub: one\n"
            "2026-03-07T14:05:09.123456Z DEBUG qt.qml: two\n");
  const std::string coloured = console_output(true);
  EXPECT_NE(coloured.find('\x1b'), std::string::npos);
  // Colour changes only the styling, never the text.
  EXPECT_EQ(strip_escapes(coloured), plain);
}

}  // namespace
}  // namespace hub::log
