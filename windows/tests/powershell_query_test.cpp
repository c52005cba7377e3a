// The operating-system query through the stand-in powershell.exe that is the test prefix's PowerShell,
// which checks that it got exactly the Hub's four arguments.
#include <gtest/gtest.h>

#include "platform/system_info.h"
#include "win_test_support.h"

namespace hub::platform {
namespace {

TEST(OsDescription, IsTheTrimmedAnswerAndTheArchitecture) {
  test::ScopedEnv mode("HUB_STUB_POWERSHELL", std::nullopt);
  EXPECT_EQ(os_description(), "Microsoft Windows 11 Pro f\u00fcr Tests 10.0.22631.0 (x86_64)");
}

TEST(OsDescription, FallsBackOnFailureOrNothingAndReplacesInvalidBytes) {
  {
    test::ScopedEnv mode("HUB_STUB_POWERSHELL", "fail");
    EXPECT_EQ(os_description(), "windows x86_64");
  }
  {
    test::ScopedEnv mode("HUB_STUB_POWERSHELL", "blank");
    EXPECT_EQ(os_description(), "windows x86_64");
  }
  test::ScopedEnv mode("HUB_STUB_POWERSHELL", "invalid");
  EXPECT_EQ(os_description(), "Win\uFFFDdows 10.0 (x86_64)");
}

}  // namespace
}  // namespace hub::platform
