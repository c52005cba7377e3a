// Detection from the uninstall entries, through a fake registry holding raw value bytes.
#include <gtest/gtest.h>

#include "fakes.h"
#include "installed_apps/installed.h"

namespace hub {
namespace {

namespace fs = std::filesystem;
using testing::sz;
using testing::utf16le;
using namespace std::string_literals;

class DetectFromRegistry : public testing::DetectTest {};

TEST_F(DetectFromRegistry, FirstMatchAcrossKeysAndSubkeysWins) {
  reg.add(UninstallKey::Machine, "{A}", {{u"DisplayName", sz("Other App")}, {u"DisplayVersion", sz("9.9")}});
  reg.add(UninstallKey::Machine, "{B}", {{u"DisplayVersion", sz("9.8")}});                  // no DisplayName
  reg.add(UninstallKey::MachineWow64, "{C}", {{u"DisplayName", sz("Demo App (32-bit)")}});  // no match
  reg.add(UninstallKey::MachineWow64, "{D}", {{u"DisplayName", sz("demo app")}});  // first match, no version
  reg.add(UninstallKey::MachineWow64, "{E}",
          {{u"DisplayName", sz("Demo App")}, {u"DisplayVersion", sz("2.0")}});
  reg.add(UninstallKey::User, "{F}", {{u"DisplayName", sz("Demo App 3")}, {u"DisplayVersion", sz("3.0")}});
  // Even a program folder holding the executable is not searched once an entry matched.
  tmp.file("root/Demo App/DemoApp.exe");
  roots = {tmp.path() / "root"};

  EXPECT_EQ(detect(demo), InstalledApp{});
  // Nothing after the matching subkey is read.
  EXPECT_EQ(reg.reads.back(), u"{D}/DisplayIcon");
  for (const std::u16string& read : reg.reads) EXPECT_NE(read.substr(0, 3), u"{E}");

  // The first key wins over the later ones.
  reg.add(UninstallKey::Machine, "{G}",
          {{u"DisplayName", sz("Demo App v1")}, {u"DisplayVersion", sz("1.0")}});
  EXPECT_EQ(detect(demo), (InstalledApp{std::nullopt, "1.0"}));
  // A key that does not open is skipped.
  reg.keys.erase(UninstallKey::Machine);
  reg.keys.erase(UninstallKey::MachineWow64);
  EXPECT_EQ(detect(demo), (InstalledApp{std::nullopt, "3.0"}));
}

TEST_F(DetectFromRegistry, UnreadableSubkeysAndNonStringNamesAreSkipped) {
  // An invalid UTF-16 subkey name, a subkey that does not open, a DisplayName of a non-string type.
  reg.keys[UninstallKey::Machine].push_back(
      {u"bad\xD800", {{u"DisplayName", sz("Demo App")}, {u"DisplayVersion", sz("1")}}, true});
  reg.keys[UninstallKey::Machine].push_back(
      {u"closed", {{u"DisplayName", sz("Demo App")}, {u"DisplayVersion", sz("2")}}, false});
  reg.add(UninstallKey::Machine, "dword",
          {{u"DisplayName", RegValue{REG_TYPE_DWORD, "\1\0\0\0"s}}, {u"DisplayVersion", sz("3")}});
  reg.add(UninstallKey::Machine, "binary",
          {{u"DisplayName", RegValue{REG_TYPE_BINARY, utf16le("Demo App")}}, {u"DisplayVersion", sz("4")}});
  // Expandable and multi-strings are strings; trailing NULs and an odd dangling byte go.
  reg.add(UninstallKey::Machine, "multi",
          {{u"DisplayName", RegValue{REG_TYPE_MULTI_SZ, utf16le("Demo App") + "\0\0\0\0\0"s}},
           {u"DisplayVersion", RegValue{REG_TYPE_EXPAND_SZ, utf16le(" v5.1 ") + "\0\0"s}}});
  EXPECT_EQ(detect(demo), (InstalledApp{std::nullopt, "5.1"}));
}

TEST_F(DetectFromRegistry, MatchNameIsTheWindowsDisplayName) {
  reg.add(UninstallKey::Machine, "a", {{u"DisplayName", sz("Demo App 1.0")}, {u"DisplayVersion", sz("1.0")}});
  reg.add(UninstallKey::Machine, "b",
          {{u"DisplayName", sz("Demo Studio 2.0")}, {u"DisplayVersion", sz("2.0")}});
  AppEntry app = demo;
  app.windows_display_name = "Demo Studio";
  EXPECT_EQ(detect(app), (InstalledApp{std::nullopt, "2.0"}));

  // An empty match name matches only a blank DisplayName.
  app.windows_display_name = "";
  EXPECT_EQ(detect(app), std::nullopt);
  reg.add(UninstallKey::User, "c", {{u"DisplayName", sz("  ")}, {u"DisplayVersion", sz("3.0")}});
  EXPECT_EQ(detect(app), (InstalledApp{std::nullopt, "3.0"}));
}

TEST_F(DetectFromRegistry, DisplayIconForms) {
  const fs::path exe = tmp.file("Program Files/Demo App/DemoApp.exe");
  const fs::path comma_exe = tmp.file("Apps/a,b/Demo App.EXE");
  give_version(exe, 4, 2, 1);
  const std::string e = exe.string();
  struct Case {
    std::string icon;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {'"' + e + "\",0", exe},
      {e, exe},
      {e + ",0", exe},
      {e + ",-101", exe},
      {"  \"" + e + "\"  ", exe},
      {comma_exe.string(), comma_exe},
      {comma_exe.string() + ",1", comma_exe},
      {e + ".ico", std::nullopt},                                        // missing file
      {(tmp.path() / "Program Files/Demo App").string(), std::nullopt},  // a folder
      {"%ProgramFiles%/Demo App/DemoApp.exe", std::nullopt},             // not expanded
      {"\",0", std::nullopt},
  };
  for (const Case& c : cases) {
    reg.keys.clear();
    reg.add(UninstallKey::User, "k", {{u"DisplayName", sz("Demo App")}, {u"DisplayIcon", sz(c.icon)}});
    std::optional<InstalledApp> found = detect(demo);
    ASSERT_TRUE(found) << c.icon;
    EXPECT_EQ(found->exe_path, c.expected) << c.icon;
    // Without DisplayVersion, the version comes from the executable.
    EXPECT_EQ(found->version, c.expected == exe ? std::optional<std::string>("4.2.1") : std::nullopt)
        << c.icon;
  }
}

// Paths in an uninstall entry that are not absolute name nothing: looked up, they would find whatever
// the working folder holds, which "Launch" would then start.
TEST_F(DetectFromRegistry, RelativePathsCountAsAbsent) {
  const fs::path work = tmp.dir("work");
  give_version(tmp.file("work/Demo App.exe"), 6, 6, 6);
  give_version(tmp.file("work/Demo App/DemoApp.exe"), 6, 6, 6);
  const test::WorkingFolder in(work);
  struct Case {
    std::string icon;      // DisplayIcon; empty: none
    std::string location;  // InstallLocation; empty: none
  } cases[] = {
      {"Demo App.exe,0", ""}, {"\"Demo App.exe\"", ""},     {"./Demo App/DemoApp.exe", ""}, {"", "."},
      {"", "Demo App"},       {"Demo App.exe", "Demo App"},
  };
  for (const Case& c : cases) {
    reg.keys.clear();
    std::map<std::u16string, RegValue> values = {{u"DisplayName", sz("Demo App")}};
    if (!c.icon.empty()) values[u"DisplayIcon"] = sz(c.icon);
    if (!c.location.empty()) values[u"InstallLocation"] = sz(c.location);
    reg.add(UninstallKey::Machine, "k", values);
    // Installed (the entry matched), with neither a path nor a version.
    EXPECT_EQ(detect(demo), InstalledApp{}) << c.icon << " | " << c.location;
  }
}

TEST_F(DetectFromRegistry, NonExeIconFallsBackToInstallLocation) {
  const fs::path folder = tmp.dir("Program Files/Demo App");
  const fs::path icon = tmp.file("Program Files/Demo App/app.ico");
  const fs::path uninstaller = tmp.file("Program Files/Demo App/unins000.exe");
  const fs::path exe = tmp.file("Program Files/Demo App/bin/Demo-App.exe");
  for (const fs::path& shown : {icon, uninstaller}) {
    reg.keys.clear();
    reg.add(UninstallKey::Machine, "k",
            {{u"DisplayName", sz("Demo App")},
             {u"DisplayIcon", sz(shown.string() + ",0")},
             {u"InstallLocation", sz(folder.string() + "/")},
             {u"DisplayVersion", sz("v 1.5 ")}});
    EXPECT_EQ(detect(demo), (InstalledApp{exe, "1.5"})) << shown;
  }
  // A blank DisplayIcon counts as absent; an InstallLocation without the executable gives no path.
  reg.keys.clear();
  reg.add(UninstallKey::Machine, "k",
          {{u"DisplayName", sz("Demo App")},
           {u"DisplayIcon", sz(" ")},
           {u"InstallLocation", sz((tmp.path() / "elsewhere").string())}});
  EXPECT_EQ(detect(demo), InstalledApp{});
}

TEST_F(DetectFromRegistry, UnusableDisplayVersionFallsBackToTheExecutable) {
  const fs::path exe = tmp.file("App/DemoApp.exe");
  give_version(exe, 7, 0, 3);
  for (const char* shown : {"0.0.0", "v", "0", " ", ""}) {
    reg.keys.clear();
    reg.add(UninstallKey::Machine, "with-exe",
            {{u"DisplayName", sz("Demo App")},
             {u"DisplayVersion", sz(shown)},
             {u"InstallLocation", sz(exe.parent_path().string())}});
    EXPECT_EQ(detect(demo), (InstalledApp{exe, "7.0.3"})) << '"' << shown << '"';
    // Without an executable there is no version.
    reg.keys.clear();
    reg.add(UninstallKey::Machine, "no-exe",
            {{u"DisplayName", sz("Demo App")}, {u"DisplayVersion", sz(shown)}});
    EXPECT_EQ(detect(demo), InstalledApp{}) << '"' << shown << '"';
  }
  // A usable DisplayVersion is taken as is, without reading the executable.
  reg.keys.clear();
  versions.loads.clear();
  reg.add(UninstallKey::Machine, "k",
          {{u"DisplayName", sz("Demo App")},
           {u"DisplayVersion", sz("V2.0-beta ")},
           {u"InstallLocation", sz(exe.parent_path().string())}});
  EXPECT_EQ(detect(demo), (InstalledApp{exe, "2.0-beta"}));
  EXPECT_TRUE(versions.loads.empty());
}

TEST_F(DetectFromRegistry, NoMatchSearchesTheProgramFolders) {
  reg.add(UninstallKey::Machine, "k",
          {{u"DisplayName", sz("Demo App Plus")}, {u"DisplayVersion", sz("1.0")}});
  const fs::path exe = tmp.file("root/DemoApp/demoapp.exe");
  give_version(exe, 1, 2, 3);
  roots = {tmp.path() / "root"};
  EXPECT_EQ(detect(demo), (InstalledApp{exe, "1.2.3"}));
  roots.clear();
  EXPECT_EQ(detect(demo), std::nullopt);
}

}  // namespace
}  // namespace hub
