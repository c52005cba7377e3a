// Version resources read from PE files on disk by the system version source.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "fakes.h"
#include "installed_apps/installed.h"
#include "pe_builder.h"

namespace hub {
namespace {

namespace fs = std::filesystem;
using namespace hub::testing;

class PeVersion : public ::testing::Test {
 protected:
  fs::path write(const std::string& image, const char* name = "DemoApp.exe") { return tmp.file(name, image); }
  std::optional<std::string> version_of(const PeOptions& o) { return exe_version(write(pe_image(o))); }

  TempDir tmp;
};

TEST_F(PeVersion, ReadsVersionStringsFromPe32AndPe32Plus) {
  for (bool plus : {true, false}) {
    PeOptions o;
    o.pe32_plus = plus;
    o.languages = {{0x0409, typical_version_info("3.1.4-beta", "3.1.4.77", 3, 1, 4)}};
    EXPECT_EQ(version_of(o), "3.1.4-beta") << (plus ? "PE32+" : "PE32");

    // The raw pieces as the Windows version API hands them out.
    std::unique_ptr<VersionInfoBlock> block = system_version_resource().load(tmp.path() / "DemoApp.exe");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->query("\\"), fixed_info(3, 1, 4, 0, 3, 1, 4, 0));
    EXPECT_EQ(block->query("\\VarFileInfo\\Translation"), le16(0x0409) + le16(0x04B0));
    EXPECT_EQ(block->query("\\StringFileInfo\\040904b0\\FileVersion"),
              utf16le("3.1.4.77") + std::string(2, '\0'));
    EXPECT_EQ(block->query("\\StringFileInfo\\040904b0\\Comments"), std::nullopt);
    EXPECT_EQ(block->query("\\StringFileInfo\\040904e4\\FileVersion"), std::nullopt);
  }
}

TEST_F(PeVersion, ChoiceAmongThePieces) {
  PeOptions o;
  // Keys are matched ignoring ASCII case: tables are often named in upper-case hex.
  o.languages = {
      {0x0409, version_info(1, 2, 3, 4,
                            {string_file_info({string_table("040904B0", {{"productversion", "v5.0"}})}),
                             var_file_info({{0x0409, 0x04B0}})})}};
  EXPECT_EQ(version_of(o), "5.0");
  // A translation that names a table the file does not have: the fixed product version.
  o.languages = {
      {0x0409, version_info(1, 2, 3, 4,
                            {string_file_info({string_table("080904b0", {{"ProductVersion", "5.0"}})}),
                             var_file_info({{0x0409, 0x04B0}})})}};
  EXPECT_EQ(version_of(o), "1.2.3");
  // ProductVersion of zeros: FileVersion.
  o.languages = {{0x0409, typical_version_info("0.0.0.0", "2.0.1", 9, 9, 9)}};
  EXPECT_EQ(version_of(o), "2.0.1");
  // Only the fixed information.
  o.languages = {{0x0409, version_info(7, 0, 12, 5)}};
  EXPECT_EQ(version_of(o), "7.0.12");
  o.languages = {{0x0409, version_info(0, 0, 0, 5)}};
  EXPECT_EQ(version_of(o), std::nullopt);
}

// Which language's resource counts, as the Linux reader chooses; on Windows GetFileVersionInfoW
// chooses by the user's languages (windows/CMakeLists.txt keeps this test to Linux).
TEST_F(PeVersion, TheLanguageNeutralResourceElseTheFirstLanguage) {
  PeOptions o;
  o.languages = {{0x0407, version_info(1, 0, 0, 0)}, {0x0000, version_info(2, 0, 0, 0)}};
  EXPECT_EQ(version_of(o), "2.0.0");
  o.languages = {{0x0407, version_info(1, 0, 0, 0)}, {0x0409, version_info(3, 0, 0, 0)}};
  EXPECT_EQ(version_of(o), "1.0.0");
}

TEST_F(PeVersion, ResourceSelection) {
  PeOptions o;
  o.languages = {{0x0407, version_info(1, 0, 0, 0)}};
  ASSERT_EQ(version_of(o), "1.0.0");
  // Only the resource with id 1 of type RT_VERSION is the version resource.
  o.name_id = 102;
  EXPECT_EQ(version_of(o), std::nullopt);
  o.name_id = 1;
  o.type_id = 6;
  EXPECT_EQ(version_of(o), std::nullopt);
  // Not a PE image at all.
  EXPECT_EQ(exe_version(tmp.file("a.exe", "MZ")), std::nullopt);
  EXPECT_EQ(exe_version(tmp.file("b.exe", "")), std::nullopt);
  EXPECT_EQ(exe_version(tmp.path() / "missing.exe"), std::nullopt);
  EXPECT_EQ(exe_version(tmp.path()), std::nullopt);
}

TEST_F(PeVersion, DamagedFilesGiveNoneOrTheVersion) {
  PeOptions o;
  o.languages = {{0x0409, typical_version_info("3.1.4", "3.1.4", 3, 1, 4)}};
  const std::string image = pe_image(o);
  const fs::path path = tmp.path() / "DemoApp.exe";
  // Every truncation: the version only once the whole resource is present.
  for (std::size_t n = 0; n <= image.size(); n += (n < 0x600 ? 7 : 1)) {
    tmp.file("DemoApp.exe", image.substr(0, n));
    std::optional<std::string> v = exe_version(path);
    if (v) {
      EXPECT_EQ(*v, "3.1.4") << n;
    }
  }
  // Every byte of the headers and the resource section overwritten in turn: never a crash or a read outside
  // the file's data (the sanitizer build checks), and any version found is normalized text.
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (i >= 0x400 && i < 0x600) continue;  // code section
    for (char bad : {'\xFF', '\x00', '\x7F'}) {
      std::string damaged = image;
      damaged[i] = bad;
      tmp.file("DemoApp.exe", damaged);
      std::optional<std::string> v = exe_version(path);
      if (v) {
        EXPECT_EQ(normalize_version(*v), v) << i;
      }
    }
  }
}

TEST_F(PeVersion, AStringEndsAtItsNulWhateverItsLengthSays) {
  const std::string value = utf16le("9.1") + std::string(2, '\0');
  // wValueLength counted in bytes (8) where characters (4) were meant: the count reaches past the string.
  const std::string product =
      version_block("ProductVersion", 1, value, static_cast<std::uint16_t>(value.size()));
  PeOptions o;
  o.languages = {
      {0x0409, version_info(1, 0, 0, 0,
                            {string_file_info({version_block(
                                 "040904b0", 1, "", 0, {product, string_value("FileVersion", "1.0.0.0")})}),
                             var_file_info({{0x0409, 0x04B0}})})}};
  EXPECT_EQ(version_of(o), "9.1");
}

TEST_F(PeVersion, DetectionTakesTheVersionFromTheExecutable) {
  const test::ScopedEnv w6432("ProgramW6432", std::nullopt), pf("ProgramFiles", std::nullopt),
      pf86("ProgramFiles(x86)", std::nullopt), local("LOCALAPPDATA", tmp.path().string());
  PeOptions o;
  o.languages = {{0x0409, typical_version_info("4.0.2", "4.0.2.9", 4, 0, 2)}};
  const fs::path exe = tmp.file("Programs/Demo App/Demo App.exe", pe_image(o));
  AppEntry app;
  app.id = "demo";
  app.name = "Demo App";
  EXPECT_EQ(detect_installed(app), (InstalledApp{exe, "4.0.2"}));
}

}  // namespace
}  // namespace hub
