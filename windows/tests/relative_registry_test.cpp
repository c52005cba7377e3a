// An uninstall entry in the real registry whose DisplayIcon and InstallLocation are relative paths,
// while the working folder holds the application's executable (a copy of the versioned stub, 2.5.0-rc1):
// a relative path names nothing, so the entry gives no path and no version. The test's own key has a
// fixed name under the user's uninstall key, removed before and after, so a run that was stopped
// leaves it only until the next run.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "installed_apps/installed.h"
#include "support/builders.h"
#include "win_test_support.h"

namespace hub {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* KEY =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BrindlecotHubTest-RelativePaths";

class UninstallKey {
 public:
  UninstallKey() { remove(); }
  ~UninstallKey() { remove(); }
  UninstallKey(const UninstallKey&) = delete;
  UninstallKey& operator=(const UninstallKey&) = delete;

  // The key holds exactly these string values.
  bool write(std::initializer_list<std::pair<const wchar_t*, std::wstring>> values) {
    remove();
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return false;
    bool ok = true;
    for (const auto& [name, value] : values) {
      ok = ok && ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ::RegCloseKey(key);
    return ok;
  }

 private:
  static void remove() { (void)::RegDeleteTreeW(HKEY_CURRENT_USER, KEY); }
};

TEST(RegistryRelativePaths, ARelativeDisplayIconOrInstallLocationNamesNothing) {
  test::TempDir work("hub-relative-");
  fs::create_directories(work.path() / L"Probe Rel");
  fs::copy_file(test::helper("versioned"), work.path() / L"Probe Rel.exe");
  fs::copy_file(test::helper("versioned"), work.path() / L"Probe Rel" / L"ProbeRel.exe");
  AppEntry app = test::app_entry("probe", "Probe Rel");
  app.windows_display_name = "Brindlecot Hub Test Probe Rel";
  UninstallKey key;
  const test::WorkingFolder in(work.path());

  // The entry is read: an absolute DisplayIcon gives the executable and its version.
  ASSERT_TRUE(key.write({{L"DisplayName", L"Brindlecot Hub Test Probe Rel"},
                         {L"DisplayIcon", (work.path() / L"Probe Rel.exe").wstring() + L",0"}}));
  EXPECT_EQ(detect_installed(app), (InstalledApp{work.path() / L"Probe Rel.exe", "2.5.0-rc1"}));

  for (const auto& [icon, location] : {std::pair<std::wstring, std::wstring>{L"Probe Rel.exe,0", L""},
                                       {L"\"Probe Rel.exe\"", L""},
                                       {L".\\Probe Rel\\ProbeRel.exe", L""},
                                       {L"", L"Probe Rel"},
                                       {L"", L"."},
                                       {L"Probe Rel.exe", L"Probe Rel"}}) {
    SCOPED_TRACE(test::utf8(icon) + " | " + test::utf8(location));
    ASSERT_TRUE(key.write({{L"DisplayName", L"Brindlecot Hub Test Probe Rel"},
                           {L"DisplayIcon", icon},
                           {L"InstallLocation", location}}));
    // Installed (the entry matched), with neither a path nor a version.
    EXPECT_EQ(detect_installed(app), InstalledApp{});
  }
}

}  // namespace
}  // namespace hub
