// The machine description: os-release parsing, the OS line, the machine name and local time.

#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/temp_env.h"

namespace hub::platform {
namespace {

using test::ScopedEnv;

TEST(OsRelease, PrettyNameQuotingAndLastAssignment) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single Quoted $x'\n", "Single Quoted $x"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"\n", "Say \"hi\" \\ $HOME"},
      {"PRETTY_NAME=Bare\n", "Bare"},
      {"  PRETTY_NAME=\"Indented\"", "Indented"},
      {"PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"\n", "Second"},
      {"# PRETTY_NAME=\"Comment\"\nNAME=x\n", std::nullopt},
      {"XPRETTY_NAME=\"Other key\"\n", std::nullopt},
      {"", std::nullopt},
      {"PRETTY_NAME=\n", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(os_release_pretty_name(text), want) << text;
}

// The result is "<name> <kernel> (<arch>)", with the name trimmed and invalid UTF-8 replaced by
// U+FFFD. When both parts are missing or blank, it falls back to "linux <arch>" without
// parentheses.
TEST(OsDescription, NameKernelAndFallback) {
  const std::string arch(architecture_name());
  EXPECT_EQ(os_description_from("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64"),
            "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 (" + arch + ")");
  EXPECT_EQ(os_description_from(std::nullopt, "6.1.0"), "6.1.0 (" + arch + ")");
  EXPECT_EQ(os_description_from("  Padded  ", std::nullopt), "Padded (" + arch + ")");
  EXPECT_EQ(os_description_from("bad\xff", std::nullopt), "bad\uFFFD (" + arch + ")");
  EXPECT_EQ(os_description_from(" ", ""), "linux " + arch);
  EXPECT_EQ(os_description_from(std::nullopt, std::nullopt), "linux " + arch);
#if defined(__x86_64__)
  EXPECT_EQ(arch, "x86_64");
#endif

  // The system's own description comes from the same two sources.
  std::ifstream in("/etc/os-release", std::ios::binary);
  std::optional<std::string> pretty;
  if (in) pretty = os_release_pretty_name(std::string(std::istreambuf_iterator<char>(in), {}));
  struct utsname u {};
  ASSERT_EQ(::uname(&u), 0);
  EXPECT_EQ(os_description(), os_description_from(pretty, std::string(u.release)));
}

// COMPUTERNAME wins whenever it is set, even to an empty string. The host name is used only once
// it is unset.
TEST(MachineName, ComputerNameElseHostName) {
  {
    ScopedEnv env("COMPUTERNAME", "BUILD-PC");
    EXPECT_EQ(machine_name(), "BUILD-PC");
  }
  {
    ScopedEnv env("COMPUTERNAME", "");
    EXPECT_EQ(machine_name(), "");
  }
  ScopedEnv env("COMPUTERNAME", std::nullopt);
  char host[256] = {};
  // Passing one byte less than the buffer keeps a terminating zero, since POSIX gethostname need
  // not write one when the name is truncated.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(machine_name(), std::string(host));
}

// TZ is read again on each call, so a change takes effect at once. In POSIX form the offset's sign
// is inverted: "<-08>8" means eight hours behind UTC, so 08:37 UTC shows as 00:37 -0800.
TEST(LocalTime, FollowsTheZoneOnEveryCall) {
  const auto when = std::chrono::system_clock::from_time_t(1709627829);  // 2024-03-05 08:37:09 UTC
  const std::pair<const char*, const char*> cases[] = {
      {"UTC0", "2024-03-05 08:37:09 +0000"},
      {"<+0530>-5:30", "2024-03-05 14:07:09 +0530"},
      {"<-08>8", "2024-03-05 00:37:09 -0800"},
      {"<+1345>-13:45", "2024-03-05 22:22:09 +1345"},
  };
  for (const auto& [tz, want] : cases) {
    ScopedEnv env("TZ", tz);
    EXPECT_EQ(local_time_text(when, "%Y-%m-%d %H:%M:%S %z"), want) << tz;
  }
  ScopedEnv env("TZ", "UTC0");
  // Fractions of a second are dropped, not rounded: 999 ms past the second still prints second 09.
  EXPECT_EQ(local_time_text(when + std::chrono::milliseconds(999), "%Y-%m-%d-%H%M%S"), "2024-03-05-083709");
}

}  // namespace
}  // namespace hub::platform
