#include <gtest/gtest.h>

#include "fakes.h"
#include "installed_apps/installed.h"

namespace hub {
namespace {

using testing::FakeVersionResource;
using testing::fixed_info;
using testing::le16;
using testing::utf16le;
using namespace std::string_literals;

const std::filesystem::path EXE = "/apps/Demo App/DemoApp.exe";
const std::string TRANSLATION = "\\VarFileInfo\\Translation";
// Language 0x0409, code page 0x04B0, as the string table's name writes them.
const std::string STRINGS = "\\StringFileInfo\\040904b0\\";

std::string wide(std::string_view s) {
  return utf16le(s) + "\0\0"s;
}

std::optional<std::string> version_of(std::map<std::string, std::string> pieces) {
  FakeVersionResource resource;
  resource.files[EXE] = std::move(pieces);
  return exe_version(EXE, resource);
}

TEST(ExeVersion, ProductVersionThenFileVersionThenFixedProductVersion) {
  const std::string tr = le16(0x0409) + le16(0x04B0);
  const std::string fixed = fixed_info(9, 9, 9, 9, 3, 4, 5, 6);
  EXPECT_EQ(version_of({{TRANSLATION, tr},
                        {STRINGS + "ProductVersion", wide(" v2.1.0 ")},
                        {STRINGS + "FileVersion", wide("2.1.0.77")},
                        {"\\", fixed}}),
            "2.1.0");
  // Empty, missing or all-zero ProductVersion: FileVersion.
  EXPECT_EQ(version_of({{TRANSLATION, tr},
                        {STRINGS + "ProductVersion", wide("")},
                        {STRINGS + "FileVersion", wide("2.1.0.77")},
                        {"\\", fixed}}),
            "2.1.0.77");
  EXPECT_EQ(
      version_of(
          {{TRANSLATION, tr}, {STRINGS + "ProductVersion", ""}, {STRINGS + "FileVersion", wide("2.1.0.77")}}),
      "2.1.0.77");
  EXPECT_EQ(version_of({{TRANSLATION, tr}, {STRINGS + "FileVersion", wide("2.2")}}), "2.2");
  EXPECT_EQ(version_of({{TRANSLATION, tr},
                        {STRINGS + "ProductVersion", wide("0.0.0.0")},
                        {STRINGS + "FileVersion", wide("v3")}}),
            "3");
  // Both strings unusable: major.minor.build of the fixed product version (not the file version, not the
  // fourth number).
  EXPECT_EQ(version_of({{TRANSLATION, tr},
                        {STRINGS + "ProductVersion", wide("")},
                        {STRINGS + "FileVersion", wide("v")},
                        {"\\", fixed}}),
            "3.4.5");
  // No translation table, or one shorter than one pair: the fixed version.
  EXPECT_EQ(version_of({{STRINGS + "ProductVersion", wide("2.1.0")}, {"\\", fixed}}), "3.4.5");
  EXPECT_EQ(
      version_of({{TRANSLATION, "\x09\x04\xB0"}, {STRINGS + "ProductVersion", wide("2.1.0")}, {"\\", fixed}}),
      "3.4.5");
}

TEST(ExeVersion, UsesTheFirstTranslationWithLowerCaseHex) {
  const std::string tr = le16(0x0C0A) + le16(0x04E4) + le16(0x0409) + le16(0x04B0);
  EXPECT_EQ(version_of({{TRANSLATION, tr},
                        {"\\StringFileInfo\\0c0a04e4\\ProductVersion", wide("5.0")},
                        {STRINGS + "ProductVersion", wide("6.0")}}),
            "5.0");
  // The string of another translation is not looked at.
  EXPECT_EQ(version_of({{TRANSLATION, tr}, {STRINGS + "ProductVersion", wide("6.0")}}), std::nullopt);
}

TEST(ExeVersion, FixedVersionLimits) {
  // Fewer than 52 bytes: none.
  EXPECT_EQ(version_of({{"\\", fixed_info(1, 2, 3, 4, 1, 2, 3, 4).substr(0, 51)}}), std::nullopt);
  // 0.0.0 (whatever the fourth number) normalizes to none.
  EXPECT_EQ(version_of({{"\\", fixed_info(1, 0, 0, 0, 0, 0, 0, 7)}}), std::nullopt);
  // All 16 bits of each number.
  EXPECT_EQ(version_of({{"\\", fixed_info(0, 0, 0, 0, 65535, 65534, 65533, 1) + "extra"}}),
            "65535.65534.65533");
  EXPECT_EQ(version_of({{"\\", fixed_info(0, 0, 0, 0, 0, 0, 1, 0)}}), "0.0.1");
  // No pieces at all, and no version block.
  EXPECT_EQ(version_of({}), std::nullopt);
  FakeVersionResource none;
  EXPECT_EQ(exe_version(EXE, none), std::nullopt);
}

TEST(ExeVersion, StringsAreDecodedLossily) {
  const std::string tr = le16(0x0409) + le16(0x04B0);
  EXPECT_EQ(
      version_of({{TRANSLATION, tr}, {STRINGS + "ProductVersion", utf16le(u"1.0\xD800") + "\0\0\0\0"s}}),
      "1.0\xEF\xBF\xBD");
}

TEST(ExeVersion, SystemResourceGivesNoneForAFileThatIsNoPeImage) {
  EXPECT_EQ(exe_version("/bin/sh"), std::nullopt);
}

}  // namespace
}  // namespace hub
