/*
 * Table tests of the text rules behind installed-app detection: version cleanup, the
 * letters-and-digits name key, executable-name matching, registry DisplayName matching and
 * DisplayIcon path parsing. Each table pairs an input with its expected result and streams the
 * input into the failure message, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "installed_apps/installed.h"

namespace hub {
namespace {

namespace fs = std::filesystem;

// The contrast matters: "0", "0.0", "v0.0.0" and "0. 0 .0" give nullopt, while "00" and "0.0.1"
// come back unchanged; inner text such as " beta" or "1..0" is kept as it is.
TEST(NormalizeVersion, Table) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {" v4.1.2 ", "4.1.2"},
      {"V 2.0", "2.0"},
      {"vv1", "1"},
      {"\xC2\xA0"
       "4.2\t",
       "4.2"},
      {"4.2 beta", "4.2 beta"},
      {"00", "00"},
      {"1..0", "1..0"},
      {"0.0.1", "0.0.1"},
      {"0", std::nullopt},
      {"0.0", std::nullopt},
      {"v0.0.0", std::nullopt},
      {"0. 0 .0", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"v", std::nullopt},
      {"Vv ", std::nullopt},
  };
  // Quoting the input in the message makes leading or trailing whitespace visible when a row
  // fails.
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(normalize_version(input), expected) << '"' << input << '"';
}

// Every character other than ASCII letters and digits is dropped, so spaces, punctuation and each
// byte of a multibyte UTF-8 sequence vanish; a name with none left gives an empty key.
TEST(NameKey, KeepsAsciiLettersAndDigitsLowerCased) {
  EXPECT_EQ(name_key("Demo App 2"), "demoapp2");
  EXPECT_EQ(name_key("demo-app_(x64)"), "demoappx64");
  EXPECT_EQ(name_key("Caf\xC3\xA9 \xC3\x89"
                     "cole"),
            "cafcole");  // non-ASCII letters dropped
  EXPECT_EQ(name_key(" .-"), "");
}

// A file matches when its extension is .exe in any ASCII case and the name key of its stem equals
// the app's key: "demo.app.Exe" has stem "demo.app", key "demoapp", the same as "Demo App".
TEST(IsAppExe, Table) {
  struct Case {
    fs::path path;
    std::string app;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"/x/DemoApp.exe", "Demo App", true},
      {"/x/Demo App.EXE", "Demo App", true},
      {"/x/demo-app.exe", "Demo App", true},
      {"demo.app.Exe", "Demo App", true},
      {"/x/Demo App.exe.bak", "Demo App", false},
      {"/x/Demo App.ex", "Demo App", false},
      {"/x/Demo App.exee", "Demo App", false},
      {"/x/Demo App", "Demo App", false},
      {"/x/Demo App Helper.exe", "Demo App", false},
      {"/x/Uninstall.exe", "Demo App", false},
      {"/x/.exe", "", false},  // the only dot is the first character: no extension
      {"/x/-.exe", "", true},  // empty keys are equal
      {"/x/..", "", false},
      {"/x/D\xC3\xA9mo App.exe", "Dmo App", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_app_exe(c.path, c.app), c.expected) << c.path << " / " << c.app;
}

TEST(IsAppExe, StemOfBytesThatAreNotUtf8) {
  if constexpr (!std::is_same_v<fs::path::value_type, char>) GTEST_SKIP() << "file names are UTF-16 here";
  // Dropping the 0xFF byte would leave the key "demoapp", yet the match must fail, so a stem that
  // is not valid UTF-8 never matches.
  EXPECT_FALSE(is_app_exe(fs::path("/x/Demo\xFF"
                                   "App.exe"),
                          "Demo App"));
}

// Rows show that after the trimmed name, case-insensitive, only a single space followed by a
// digit, optionally after v or V letters, is accepted; two spaces, a tab, a hyphen, a non-ASCII
// byte or a bare "v" all fail.
TEST(DisplayNameMatches, Table) {
  const std::vector<std::pair<std::string, bool>> demo_app = {
      {"Demo App", true},
      {"demo app", true},
      {"DEMO APP", true},
      {"  Demo App\t", true},
      {"Demo App 4.2.0", true},
      {"Demo App v4", true},
      {"Demo App V4.1", true},
      {"Demo App vv2 (64-bit)", true},
      {"Demo App 4", true},
      {"Demo App Plus", false},
      {"Demo App  4", false},
      {"Demo App v", false},
      {"Demo App v ", false},
      {"Demo App-4", false},
      {"Demo App\t4", false},
      {"Demo Ap", false},
      {"DemoApp", false},
      {"Demo App\xC2\xA0"
       "4",
       false},
      {"", false},
  };
  for (const auto& [display, expected] : demo_app) {
    EXPECT_EQ(display_name_matches(display, "Demo App"), expected) << '"' << display << '"';
    // Each row runs again with a padded match name, so trimming of the match name is covered by
    // the same table.
    EXPECT_EQ(display_name_matches(display, " Demo App "), expected)
        << "padded match name, \"" << display << '"';
  }
  // Case folding is ASCII only.
  EXPECT_FALSE(
      display_name_matches("\xC3\x89"
                           "cole",
                           "\xC3\xA9"
                           "cole"));
  // The non-ASCII bytes are identical on both sides and only the ASCII letters differ in case, so
  // the match holds.
  EXPECT_TRUE(
      display_name_matches("\xC3\xA9"
                           "cole 2",
                           "\xC3\xA9"
                           "COLE"));
  // An empty match name matches only a blank DisplayName.
  EXPECT_TRUE(display_name_matches("", ""));
  EXPECT_TRUE(display_name_matches("  ", ""));
  // Even a bare version is not accepted after an empty match name.
  EXPECT_FALSE(display_name_matches("4.2", ""));
  EXPECT_FALSE(display_name_matches("Demo App", ""));
}

// The icon index after a final comma is cut, whether ",0", ",-101", ", 3 ", empty or "--", while a
// comma inside the path stays; outer whitespace and quotes go too, and a lone quote with an index
// leaves an empty path.
TEST(DisplayIconPath, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("C:\Program Files\X\X.exe",0)", R"(C:\Program Files\X\X.exe)"},
      {R"(C:\Program Files\X\X.exe)", R"(C:\Program Files\X\X.exe)"},
      {R"(C:\Program Files\X\X.exe,0)", R"(C:\Program Files\X\X.exe)"},
      {R"(C:\Apps\App.exe,-101)", R"(C:\Apps\App.exe)"},
      {R"(C:\Apps\App.exe, 3 )", R"(C:\Apps\App.exe)"},
      {R"(C:\Apps\App.exe,)", R"(C:\Apps\App.exe)"},
      {R"(C:\Apps\App.exe,--)", R"(C:\Apps\App.exe)"},
      {R"(C:\Apps\a,b\App.exe)", R"(C:\Apps\a,b\App.exe)"},
      {R"(C:\Apps\a,1\App.exe)", R"(C:\Apps\a,1\App.exe)"},
      {R"(C:\Apps\App.exe,1-)", R"(C:\Apps\App.exe,1-)"},  // digits before a hyphen: no index
      {R"(C:\Apps\a,b\App.exe,2)", R"(C:\Apps\a,b\App.exe)"},
      {R"(  " C:\X\X.exe " , 0 )", R"(C:\X\X.exe)"},
      {R"(""C:\X\X.exe"")", R"(C:\X\X.exe)"},
      {R"(C:\X\X.ico)", R"(C:\X\X.ico)"},
      {R"(",0)", ""},
      {"", ""},
  };
  for (const auto& [icon, expected] : cases) EXPECT_EQ(display_icon_path(icon), expected) << icon;
}

}  // namespace
}  // namespace hub
