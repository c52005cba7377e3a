// The machine description on Windows: the machine's name and the local time. (The operating-system
// query is tested through the test prefix's stand-in PowerShell, powershell_query_test.cpp.)
#include <gtest/gtest.h>

#include "platform/system_info.h"
#include "platform/win32.h"
#include "text/unicode.h"
#include "win_test_support.h"

namespace hub::platform {
namespace {

using namespace std::chrono;

TEST(MachineName, IsComputerNameAsSetElseTheHostName) {
  {
    test::ScopedEnv name("COMPUTERNAME", "BUILD-PC");
    EXPECT_EQ(machine_name(), "BUILD-PC");
  }
  {
    test::ScopedEnv name("COMPUTERNAME", std::nullopt);
    auto host = machine_name();
    ASSERT_TRUE(host);
    EXPECT_FALSE(host->empty());
  }
  // Set but empty (only the process environment can hold that).
  ASSERT_TRUE(::SetEnvironmentVariableW(L"COMPUTERNAME", L""));
  EXPECT_EQ(machine_name(), "");
  // Not valid UTF-16: the text keeps the fault, so the log header leaves the line out.
  const wchar_t odd[] = {L'P', L'C', 0xD800, 0};
  ASSERT_TRUE(::SetEnvironmentVariableW(L"COMPUTERNAME", odd));
  auto invalid = machine_name();
  ASSERT_TRUE(invalid);
  EXPECT_FALSE(text::is_valid_utf8(*invalid));
  EXPECT_EQ(invalid->substr(0, 2), "PC");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"COMPUTERNAME", L"N\u00e4me"));
  EXPECT_EQ(machine_name(), "N\u00e4me");
}

TEST(LocalTime, WritesTheOffsetFromUtc) {
  const auto instant = sys_days{year{2026} / 3 / 7} + hours{23} + minutes{30} + seconds{5};
  struct Case {
    const char* tz;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{"UTC0", "2026-03-07 23:30:05 +0000"},
                                         {"XXX-1", "2026-03-08 00:30:05 +0100"},
                                         {"XXX+5:30", "2026-03-07 18:00:05 -0530"},
                                         {"XXX-14", "2026-03-08 13:30:05 +1400"}}) {
    test::ScopedEnv tz("TZ", c.tz);
    EXPECT_EQ(local_time_text(instant, "%Y-%m-%d %H:%M:%S %z"), c.text) << c.tz;
  }
  test::ScopedEnv tz("TZ", "XXX-1");
  EXPECT_EQ(local_time_text(instant, "%Y-%m-%d-%H%M%S"), "2026-03-08-003005");
  EXPECT_EQ(local_time_text(instant, "100%% %z"), "100% +0100");
}

TEST(Win32Text, FittingCutsBeforeAPairAndKeepsShortTexts) {
  EXPECT_EQ(win32::fit_units(L"abc", 5), L"abc");
  EXPECT_EQ(win32::fit_units(L"abcdef", 3), L"abc");
  const std::wstring pair = std::wstring(L"ab") + wchar_t(0xD83D) + wchar_t(0xDE00);  // U+1F600
  EXPECT_EQ(win32::fit_units(pair, 3), L"ab");                                        // the pair is not split
  EXPECT_EQ(win32::fit_units(pair, 4), pair);
  EXPECT_EQ(win32::narrow_keeping_invalid(pair), "ab\xF0\x9F\x98\x80");
  EXPECT_EQ(win32::narrow(std::wstring(1, wchar_t(0xDC00))), "\xEF\xBF\xBD");  // U+FFFD
}

}  // namespace
}  // namespace hub::platform
