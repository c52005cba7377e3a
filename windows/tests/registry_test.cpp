// The uninstall entries read from the registry (fixtures imported with reg.exe before these tests: one
// entry in each of the three keys).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "installed_apps/installed.h"
#include "installed_apps/uninstall_source.h"
#include "win_test_support.h"

namespace hub {
namespace {

namespace fs = std::filesystem;

// Gives the little-endian UTF-16 bytes the registry stores: the low byte of each unit comes first,
// so u'W' (0x57) becomes "\x57\x00".
std::string utf16le(std::u16string_view s) {
  std::string bytes;
  for (char16_t u : s) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

// A missing key (nullopt) counts as not having the name, the same as a list without it.
bool has(const std::optional<std::vector<std::u16string>>& names, std::u16string_view name) {
  return names && std::find(names->begin(), names->end(), name) != names->end();
}

// The user entry's subkey name has non-ASCII characters; the fixtures create the same name.
const std::u16string USER_SUBKEY = u"HubWineTest.\u00dcser-\u540d\u524d";

// Each entry must appear only under its own key, and the 64-bit and 32-bit machine views must not
// mix.
TEST(Registry, EachKeyListsItsOwnEntries) {
  UninstallSource& source = system_uninstall_source();
  const auto machine = source.subkeys(UninstallKey::Machine);
  const auto wow = source.subkeys(UninstallKey::MachineWow64);
  const auto user = source.subkeys(UninstallKey::User);
  EXPECT_TRUE(has(machine, u"HubWineTest.Machine"));
  EXPECT_FALSE(has(machine, u"HubWineTest.Wow32"));
  EXPECT_TRUE(has(wow, u"HubWineTest.Wow32"));
  EXPECT_FALSE(has(wow, u"HubWineTest.Machine"));
  // A subkey name outside ASCII comes back as its UTF-16 units.
  EXPECT_TRUE(has(user, USER_SUBKEY));
  EXPECT_FALSE(has(user, u"HubWineTest.Machine"));
}

// The entry can be opened through the 64-bit path with KEY_WOW64_32KEY, so it lives in the 32-bit
// view.
TEST(Registry, TheWow6432NodeKeyIsThe32BitView) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HubWineTest.Wow32", 0,
                            KEY_READ | KEY_WOW64_32KEY, &key),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
}

TEST(Registry, ValuesComeAsTheirTypeAndRawBytes) {
  UninstallSource& source = system_uninstall_source();
  auto name = source.value(UninstallKey::Machine, u"HubWineTest.Machine", u"DisplayName");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->type, REG_TYPE_SZ);
  // A REG_SZ value's bytes include its terminating NUL unit, which is two zero bytes.
  EXPECT_EQ(name->bytes, utf16le(u"Wine Machine App") + std::string(2, '\0'));

  auto size = source.value(UninstallKey::Machine, u"HubWineTest.Machine", u"EstimatedSize");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->type, REG_TYPE_DWORD);
  // 1024 (0x400) as a little-endian DWORD; decode_reg_string gives nothing for a value that is not
  // a string type.
  EXPECT_EQ(size->bytes, std::string("\x00\x04\x00\x00", 4));
  EXPECT_EQ(decode_reg_string(*size), std::nullopt);

  // Value names are matched as the registry matches them: ignoring case.
  EXPECT_TRUE(source.value(UninstallKey::Machine, u"HubWineTest.Machine", u"displayname"));
  // A missing value, a missing subkey, and a subkey that exists only in the other view all give no
  // value.
  EXPECT_FALSE(source.value(UninstallKey::Machine, u"HubWineTest.Machine", u"DisplayVersion"));
  EXPECT_FALSE(source.value(UninstallKey::Machine, u"HubWineTest.NoSuchEntry", u"DisplayName"));
  EXPECT_FALSE(source.value(UninstallKey::Machine, u"HubWineTest.Wow32", u"DisplayName"));
}

TEST(Registry, ExpandableStringsStayUnexpandedAndMultiStringsBecomeLines) {
  UninstallSource& source = system_uninstall_source();
  auto icon = source.value(UninstallKey::MachineWow64, u"HubWineTest.Wow32", u"DisplayIcon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->type, REG_TYPE_EXPAND_SZ);
  EXPECT_EQ(decode_reg_string(*icon), "%ProgramFiles(x86)%\\Wine Wow App\\WowApp.exe,0");
  // The value stays unexpanded; display_icon_path drops the trailing ",0" icon index.
  EXPECT_EQ(display_icon_path(*decode_reg_string(*icon)), "%ProgramFiles(x86)%\\Wine Wow App\\WowApp.exe");

  auto comments = source.value(UninstallKey::MachineWow64, u"HubWineTest.Wow32", u"Comments");
  ASSERT_TRUE(comments);
  EXPECT_EQ(comments->type, REG_TYPE_MULTI_SZ);
  // REG_MULTI_SZ strings are joined with a newline.
  EXPECT_EQ(decode_reg_string(*comments), "first\nsecond");
}

TEST(Registry, NamesAndTextsOutsideAscii) {
  UninstallSource& source = system_uninstall_source();
  auto name = source.value(UninstallKey::User, USER_SUBKEY, u"DisplayName");
  ASSERT_TRUE(name);
  // UTF-16 text is decoded to the same characters in UTF-8.
  EXPECT_EQ(decode_reg_string(*name), "W\u00efne \u00dcser App \u2014 \u540d\u524d");
  auto location = source.value(UninstallKey::User, USER_SUBKEY, u"InstallLocation");
  ASSERT_TRUE(location);
  EXPECT_EQ(decode_reg_string(*location), "C:\\HubWineTest\\\u00dcser");
}

TEST(Registry, DetectionReadsTheEntriesOfEachKey) {
  // DisplayIcon names a real executable: its version resource gives the version (ProductVersion).
  AppEntry machine;
  machine.id = "wine-machine";
  machine.name = "Wine Machine App";
  EXPECT_EQ(detect_installed(machine), (InstalledApp{test::helper("WineMachineApp"), "2.5.0-rc1"}));

  // The 32-bit entry: "Wine Wow App 3.0" matches the name; the unexpanded icon path names no file.
  AppEntry wow;
  wow.id = "wine-wow";
  wow.name = "Wine Wow App";
  EXPECT_EQ(detect_installed(wow), (InstalledApp{std::nullopt, "3.0.1"}));

  AppEntry user;
  user.id = "wine-user";
  user.name = "Wine User App";
  user.windows_display_name = "W\u00efne \u00dcser App \u2014 \u540d\u524d";
  // windows_display_name is what matches the non-ASCII DisplayName; the app's ASCII name would
  // not.
  EXPECT_EQ(detect_installed(user), (InstalledApp{std::nullopt, "1.4"}));
}

TEST(IsAppExe, AFileNameThatIsNotValidUtf16IsNoMatch) {
  EXPECT_TRUE(is_app_exe(fs::path(L"C:\\x\\Demo App.exe"), "Demo App"));
  EXPECT_FALSE(is_app_exe(fs::path(std::wstring(L"C:\\x\\Demo") + wchar_t(0xD800) + L"App.exe"), "Demo App"));
  // A name with a non-ASCII letter is expected to match "Dmo App".
  EXPECT_TRUE(is_app_exe(fs::path(L"C:\\x\\D\u00e9mo App.exe"), "Dmo App"));
}

// The machine's and the user's keys seen through empty stand-ins: RegOverridePredefKey points the
// predefined key of this process at another key, so the uninstall keys do not exist.
class MissingKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key name includes the process id, so test processes running side by side each get their
    // own key. REG_OPTION_VOLATILE keeps it from outlasting a reboot.
    path_ = L"Software\\BrindlecotHubTest\\Empty-" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &empty_, nullptr),
              ERROR_SUCCESS);
  }
  // Both overrides are undone before the delete. While HKEY_CURRENT_USER still points at empty_,
  // the path would be looked up inside empty_ instead.
  void TearDown() override {
    ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegCloseKey(empty_);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }

  std::wstring path_;
  HKEY empty_ = nullptr;
};

// With only the machine key redirected, both machine views report nullopt for a missing key, while
// the user's entries are still listed.
TEST_F(MissingKeys, AMissingKeyHasNoEntries) {
  ASSERT_EQ(::RegOverridePredefKey(HKEY_LOCAL_MACHINE, empty_), ERROR_SUCCESS);
  UninstallSource& source = system_uninstall_source();
  EXPECT_EQ(source.subkeys(UninstallKey::Machine), std::nullopt);
  EXPECT_EQ(source.subkeys(UninstallKey::MachineWow64), std::nullopt);
  EXPECT_EQ(source.value(UninstallKey::Machine, u"HubWineTest.Machine", u"DisplayName"), std::nullopt);
  EXPECT_TRUE(has(source.subkeys(UninstallKey::User), USER_SUBKEY));

  // The same source picks up the later override, so the user key now reports nullopt too.
  ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, empty_), ERROR_SUCCESS);
  EXPECT_EQ(source.subkeys(UninstallKey::User), std::nullopt);
  AppEntry machine;
  machine.id = "wine-machine";
  machine.name = "Wine Machine App";
  // Detection goes on to the program folders, which hold no such application.
  EXPECT_EQ(detect_installed(machine), std::nullopt);
}

// An uninstall key that exists but has no subkeys gives an empty list, unlike the nullopt of a
// missing key.
TEST_F(MissingKeys, AKeyWithoutSubkeysHasNoEntries) {
  HKEY uninstall = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(empty_, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &uninstall, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(uninstall);
  ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, empty_), ERROR_SUCCESS);
  EXPECT_EQ(system_uninstall_source().subkeys(UninstallKey::User), std::vector<std::u16string>{});
}

}  // namespace
}  // namespace hub
