// Folders whose names leave the ANSI code page (code page 1252 here has no Cyrillic): the
// environment's folders and the paths in log lines keep every character.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include "installed_apps/installed.h"
#include "log_sink.h"
#include "platform/environment.h"
#include "shell/shell_helpers.h"
#include "win_test_support.h"

namespace hub {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// "Ünïcødé Журнал": Latin letters of code page 1252 and Cyrillic ones it lacks.
// The names of the running processes this program has started.
std::vector<std::string> running_children() {
  std::vector<std::string> names;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "no process snapshot: error " << ::GetLastError();
    return names;
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == ::GetCurrentProcessId()) names.push_back(test::utf8(entry.szExeFile));
  }
  ::CloseHandle(snapshot);
  return names;
}

const std::string kName =
    "\xC3\x9Cn\xC3\xAF"
    "c\xC3\xB8"
    "d\xC3\xA9 \xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB";

TEST(UnicodeFolders, EnvironmentValuesAreReadAsUtf8) {
  {
    ScopedEnv set("HUB_TEST_VALUE", "C:\\Users\\" + kName);
    EXPECT_EQ(platform::env_value("HUB_TEST_VALUE"), "C:\\Users\\" + kName);
  }
  EXPECT_EQ(platform::env_value("HUB_TEST_VALUE"), std::nullopt);
  // Set and empty is not unset.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"HUB_TEST_VALUE", L""));
  EXPECT_EQ(platform::env_value("HUB_TEST_VALUE"), "");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"HUB_TEST_VALUE", nullptr));
  // Longer than a first guess at the length.
  const std::string long_value(5000, 'x');
  ScopedEnv set_long("HUB_TEST_VALUE", long_value + kName);
  EXPECT_EQ(platform::env_value("HUB_TEST_VALUE"), long_value + kName);
}

TEST(UnicodeFolders, PathTextIsUtf8) {
  EXPECT_EQ(platform::path_utf8(fs::path(L"C:\\Users") / test::from_utf8(kName)), "C:\\Users\\" + kName);
}

TEST(UnicodeFolders, ProgramRootsFromTheEnvironmentKeepTheirNames) {
  TempDir tmp("hub-unicode-");
  const fs::path user = tmp.path() / test::from_utf8(kName);
  ScopedEnv w6432("ProgramW6432", test::utf8(user / "pf64"));
  ScopedEnv pf("ProgramFiles", test::utf8(user / "pf"));
  ScopedEnv pf86("ProgramFiles(x86)", test::utf8(user / "pf86"));
  ScopedEnv local("LOCALAPPDATA", test::utf8(user / "AppData" / "Local"));
  EXPECT_EQ(program_roots(), (std::vector<fs::path>{user / "pf64", user / "pf", user / "pf86",
                                                    user / "AppData" / "Local" / "Programs"}));
}

TEST(UnicodeFolders, AProgramThatCannotBeLaunchedIsLoggedWithItsWholePath) {
  test::clear_logged_lines();
  TempDir tmp("hub-unicode-");
  const fs::path missing = tmp.path() / test::from_utf8(kName) / "Gone App.exe";
  ASSERT_EQ(running_children(), std::vector<std::string>{});
  open_program(missing);
  // Nothing is left running: no message box, debugger or helper of the shell. Under Wine the desktop
  // process is started by the first program that needs it, which this call does, and it keeps that
  // program's output open while others use the desktop; scripts/test-windows.sh holds the desktop for
  // the whole run so that no test starts it.
  EXPECT_EQ(running_children(), std::vector<std::string>{});
  const auto lines = test::logged_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("ERROR BrindlecotHub: failed to launch " + test::utf8(missing) + ": ", 0), 0u)
      << lines[0];
}

}  // namespace
}  // namespace hub
