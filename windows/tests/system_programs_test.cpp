// System programs and libraries come from the system's folders, never from the working folder: a
// working folder that holds an explorer.exe, a powershell.exe and a library of its own (copies of
// windows/stubs/planted.c and planted_dll.c, from HUB_PLANTED_DIR). The prefix's own Explorer and
// PowerShell are the recording stand-ins (windows/stubs/explorer.c, powershell.c).
#include <gtest/gtest.h>

#include <sstream>

#include "platform/platform.h"
#include "platform/system_info.h"
#include "platform/win32.h"
#include "win_test_support.h"

namespace hub {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

fs::path planted(const wchar_t* name) {
  return fs::path(test::from_utf8(HUB_PLANTED_DIR)) / name;
}

class PlantedPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(planted(L"planted.exe"), work_.path() / "explorer.exe");
    fs::copy_file(planted(L"planted.exe"), work_.path() / "powershell.exe");
    fs::copy_file(planted(L"planted_library.dll"), work_.path() / "planted_library.dll");
  }
  bool ran(const char* name) const { return fs::exists(work_.path() / (std::string(name) + ".exe.ran")); }

  TempDir work_{"hub-planted-"};
};

TEST_F(PlantedPrograms, TheRevealAndTheSystemQueryStartTheSystemsOwnPrograms) {
  const fs::path file = work_.path() / ("shown-" + std::to_string(::GetCurrentProcessId()) + ".zip");
  std::ofstream(file) << "zip";
  {
    test::WorkingFolder in(work_.path());
    // The prefix's PowerShell answers with its caption; the planted one would print its own line.
    EXPECT_EQ(platform::os_description(), "Microsoft Windows 11 Pro f\u00fcr Tests 10.0.22631.0 (x86_64)");
    platform::reveal_in_file_manager(file);
    // The prefix's Explorer, started by its full path, records its command line beside the file.
    const fs::path report = fs::path(file.wstring() + L".explorer");
    ASSERT_TRUE(test::wait_for_file(report));
    std::istringstream lines(test::read_file(report));
    std::string first;
    std::getline(lines, first);
    const std::string explorer = test::utf8(fs::path(platform::win32::windows_directory()) / L"explorer.exe");
    EXPECT_EQ(first, explorer + " /select," + test::utf8(file));
  }
  EXPECT_FALSE(ran("explorer"));
  EXPECT_FALSE(ran("powershell"));
}

TEST_F(PlantedPrograms, NoLibraryComesFromTheWorkingFolder) {
  // The library itself loads by its full path: only the search leaves it out.
  HMODULE direct = ::LoadLibraryW((work_.path() / "planted_library.dll").c_str());
  ASSERT_NE(direct, nullptr);
  ::FreeLibrary(direct);

  platform::restrict_library_search();
  test::WorkingFolder in(work_.path());
  HMODULE searched = ::LoadLibraryW(L"planted_library.dll");
  EXPECT_EQ(searched, nullptr);
  if (searched != nullptr) ::FreeLibrary(searched);
  // What the system folder holds is still found by name.
  HMODULE system = ::LoadLibraryW(L"version.dll");
  EXPECT_NE(system, nullptr);
  if (system != nullptr) ::FreeLibrary(system);
}

}  // namespace
}  // namespace hub
