// Windows command-line quoting: the texts the splitting rules turn back into the same words. The round
// trip through CreateProcessW and the splitting itself runs in the Windows build's tests.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hub::platform {
namespace {

TEST(WindowsQuoting, ArgumentsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::string arg;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"/VERYSILENT", "/VERYSILENT"},
      {"C:\\Program Files\\App", "\"C:\\Program Files\\App\""},
      {"", "\"\""},
      {"tab\there", "\"tab\there\""},
      {"line\nfeed", "\"line\nfeed\""},
      {"vertical\vtab", "\"vertical\vtab\""},
      // Backslashes are literal unless a double quote follows them.
      {"C:\\dir\\", "C:\\dir\\"},
      {"a\\\\b", "a\\\\b"},
      // Inside quotes: a quote is escaped, the backslashes before it are doubled.
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"\"", "\"\\\"\""},
      // Trailing backslashes before the closing quote are doubled.
      {"C:\\with space\\", "\"C:\\with space\\\\\""},
      {"x \\\\", "\"x \\\\\\\\\""},
      // Text outside ASCII passes as it is.
      {"Prüfung", "Prüfung"},
      {"名前 x", "\"名前 x\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_windows_argument(c.arg), c.quoted) << c.arg;
}

TEST(WindowsQuoting, CommandLineQuotesTheProgramNameByItsOwnRule) {
  EXPECT_EQ(windows_command_line({"explorer", "/select,C:\\a b\\c.txt"}),
            "explorer \"/select,C:\\a b\\c.txt\"");
  EXPECT_EQ(windows_command_line({"C:\\Program Files\\Setup.exe", "/S"}),
            "\"C:\\Program Files\\Setup.exe\" /S");
  // The program name keeps its backslashes even at the end of a quoted name.
  EXPECT_EQ(windows_command_line({"C:\\odd dir\\"}), "\"C:\\odd dir\\\"");
  EXPECT_EQ(windows_command_line({"setup.exe", "", "a"}), "setup.exe \"\" a");
  EXPECT_EQ(windows_command_line({""}), "\"\"");

  // What no command line can carry.
  EXPECT_EQ(windows_command_line({}), std::nullopt);
  EXPECT_EQ(windows_command_line({"a\"b.exe"}), std::nullopt);
  EXPECT_EQ(windows_command_line({"setup.exe", std::string("a\0b", 3)}), std::nullopt);
  EXPECT_EQ(windows_command_line({std::string("a\0b", 3)}), std::nullopt);
}

}  // namespace
}  // namespace hub::platform
