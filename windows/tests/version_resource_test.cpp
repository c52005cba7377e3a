// Version resources through GetFileVersionInfoW and VerQueryValueW: programs with resources compiled
// by windres, the Hub's own resource, and PE images that the portable reader must read the same way.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/hub_info.h"
#include "installed_apps/installed.h"
#include "installed_apps/pe_builder.h"
#include "win_test_support.h"

namespace hub {
namespace {

namespace fs = std::filesystem;
using namespace hub::testing;

// Looks the path up in the block and turns the raw UTF-16LE bytes into text. The byte count may
// include the terminating NUL, and this decoding lets such pieces compare equal to ones without
// it. A missing piece stays std::nullopt rather than an empty text.
std::optional<std::string> text_piece(const VersionInfoBlock& block, const std::string& path) {
  auto raw = block.query(path);
  if (!raw) return std::nullopt;
  return decode_reg_string(RegValue{REG_TYPE_SZ, *raw});
}

// Each helper program holds fewer of the three sources than the one before, so each call checks
// one step of the fallback. A path that does not exist gives no version instead of failing.
TEST(VersionResource, TakesProductVersionThenFileVersionThenTheFixedVersion) {
  EXPECT_EQ(exe_version(test::helper("versioned")), "2.5.0-rc1");  // "v2.5.0-rc1" normalised
  EXPECT_EQ(exe_version(test::helper("file_version_only")), "7.1.0 (Pr\u00fcfung)");
  EXPECT_EQ(exe_version(test::helper("fixed_only")), "9.8.7");
  EXPECT_EQ(exe_version(test::helper("no_resource")), std::nullopt);
  EXPECT_EQ(exe_version(test::program_dir() / "no such folder" / "x.exe"), std::nullopt);
}

TEST(VersionResource, PiecesAsTheVersionApiHandsThemOut) {
  auto block = system_version_resource().load(test::helper("versioned"));
  ASSERT_TRUE(block);
  // The translation pairs language 0x0409 with code page 1200 (0x04B0), each as a little-endian
  // 16-bit value. That pair is why the string table below is keyed "040904b0".
  EXPECT_EQ(block->query("\\VarFileInfo\\Translation"), le16(0x0409) + le16(1200));
  const std::string fixed = *block->query("\\");
  // 52 bytes is VS_FIXEDFILEINFO, the root piece. It starts with its signature, and after the
  // 4-byte signature and 4-byte struct version come FileVersionMS/LS and ProductVersionMS/LS.
  ASSERT_EQ(fixed.size(), 52u);
  EXPECT_EQ(fixed.substr(0, 4), le32(0xFEEF04BD));
  EXPECT_EQ(fixed.substr(8, 16), le32(0x00020005) + le32(0x00000011) + le32(0x00020004) + le32(0x00090000));
  EXPECT_EQ(text_piece(*block, "\\StringFileInfo\\040904b0\\ProductVersion"), "v2.5.0-rc1");
  EXPECT_EQ(text_piece(*block, "\\StringFileInfo\\040904b0\\FileVersion"), "2.5.0.17");
  // Key names are matched ignoring case; a missing piece is none.
  EXPECT_EQ(text_piece(*block, "\\StringFileInfo\\040904B0\\productversion"), "v2.5.0-rc1");
  EXPECT_EQ(block->query("\\StringFileInfo\\040904b0\\Comments"), std::nullopt);
  EXPECT_EQ(block->query("\\StringFileInfo\\040704e4\\FileVersion"), std::nullopt);

  // A file with no resource loads as nullptr, not as an empty block.
  EXPECT_EQ(system_version_resource().load(test::helper("no_resource")), nullptr);
}

TEST(VersionResource, TheHubsOwnResourceNamesTheHubAndItsVersion) {
  auto block = system_version_resource().load(test::helper("hub_version"));
  ASSERT_TRUE(block);
  const std::string table = "\\StringFileInfo\\040904b0\\";
  EXPECT_EQ(text_piece(*block, table + "ProductName"), std::string(HUB_PRODUCT_NAME));
  EXPECT_EQ(text_piece(*block, table + "CompanyName"), std::string(HUB_COMPANY));
  EXPECT_EQ(text_piece(*block, table + "ProductVersion"), std::string(HUB_FILE_VERSION));
  EXPECT_EQ(text_piece(*block, table + "FileVersion"), std::string(HUB_FILE_VERSION));
  // The release name is the normalised version with its "v" put back, so exe_version must strip
  // exactly that prefix.
  EXPECT_EQ("v" + *exe_version(test::helper("hub_version")), std::string(HUB_RELEASE));
  const std::string fixed = *block->query("\\");
  EXPECT_EQ(fixed.substr(8, 16), le32(0x00040001) + le32(0x00020000) + le32(0x00040001) + le32(0x00020000));
}

TEST(VersionResource, AStringWhoseLengthWasCountedInBytesEndsAtItsNul) {
  test::TempDir tmp("hub-pe-");
  // "9.1" is 6 bytes of UTF-16LE, plus 2 NUL bytes, giving 8.
  const std::string value = utf16le("9.1") + std::string(2, '\0');
  // wValueLength 8 (bytes) where 4 (characters) was meant: the count reaches past the string.
  const std::string version =
      version_block("ProductVersion", 1, value, static_cast<std::uint16_t>(value.size()));
  PeOptions o;
  o.languages = {
      {0x0409, version_info(1, 0, 0, 0,
                            {string_file_info({version_block(
                                 "040904b0", 1, "", 0, {version, string_value("FileVersion", "1.0.0.0")})}),
                             var_file_info({{0x0409, 0x04B0}})})}};
  const fs::path file = tmp.path() / "bytes.exe";
  std::ofstream(file, std::ios::binary) << pe_image(o);
  auto block = system_version_resource().load(file);
  ASSERT_TRUE(block);
  // The system API hands back all 8 bytes, NUL included; only exe_version cuts the text at the
  // NUL.
  EXPECT_EQ(block->query("\\StringFileInfo\\040904b0\\ProductVersion"), value);
  EXPECT_EQ(exe_version(file), "9.1");
}

// The same PE images through the Windows version API and through the portable PE reader.
TEST(VersionResource, ThePortableReaderAgreesWithTheVersionApi) {
  test::TempDir tmp("hub-pe-");
  std::vector<PeOptions> images;
  // The same typical resource is written once as PE32+ and once as PE32, so the reader must handle
  // both optional-header layouts.
  for (bool plus : {true, false}) {
    PeOptions o;
    o.pe32_plus = plus;
    o.languages = {{0x0409, typical_version_info("3.1.4-beta", "3.1.4.77", 3, 1, 4)}};
    images.push_back(o);
  }
  // Upper-case table key and lower-case value name: both readers must match keys ignoring case.
  PeOptions upper;
  upper.languages = {
      {0x0409, version_info(1, 2, 3, 4,
                            {string_file_info({string_table("040904B0", {{"productversion", "v5.0"}})}),
                             var_file_info({{0x0409, 0x04B0}})})}};
  images.push_back(upper);
  // No StringFileInfo at all: every text piece must be missing in both readers, and the version
  // comes from the fixed part.
  PeOptions fixed_only;
  fixed_only.languages = {{0x0409, version_info(6, 0, 2, 0, {})}};
  images.push_back(fixed_only);
  PeOptions byte_count;  // a string length counted in bytes
  const std::string nine = utf16le("9.1") + std::string(2, '\0');
  byte_count.languages = {
      {0x0409, version_info(1, 0, 0, 0,
                            {string_file_info({version_block("040904b0", 1, "", 0,
                                                             {version_block("ProductVersion", 1, nine, 8)})}),
                             var_file_info({{0x0409, 0x04B0}})})}};
  images.push_back(byte_count);
  // Only this image answers the "040704e4" piece; the others must report it missing in both
  // readers.
  PeOptions german;
  german.languages = {
      {0x0407, version_info(2, 0, 0, 0,
                            {string_file_info({string_table("040704e4", {{"FileVersion", "2.0 Prüfung"}})}),
                             var_file_info({{0x0407, 0x04E4}})})}};
  images.push_back(german);

  const std::vector<std::string> pieces = {"\\",
                                           "\\VarFileInfo\\Translation",
                                           "\\StringFileInfo\\040904b0\\ProductVersion",
                                           "\\StringFileInfo\\040904b0\\FileVersion",
                                           "\\StringFileInfo\\040904B0\\PRODUCTVERSION",
                                           "\\StringFileInfo\\040704e4\\FileVersion",
                                           "\\StringFileInfo\\040904b0\\Comments"};
  // n is incremented while the file is named, so failure messages number the images from 1.
  int n = 0;
  for (const PeOptions& o : images) {
    const fs::path file = tmp.path() / ("image" + std::to_string(n++) + ".exe");
    std::ofstream(file, std::ios::binary) << pe_image(o);
    auto win = system_version_resource().load(file);
    auto pe = pe_version_resource().load(file);
    ASSERT_TRUE(win) << n;
    ASSERT_TRUE(pe) << n;
    for (const std::string& piece : pieces) {
      auto a = win->query(piece);
      auto b = pe->query(piece);
      // Presence must agree for every piece, missing ones included, before any contents are
      // compared.
      ASSERT_EQ(a.has_value(), b.has_value()) << n << " " << piece;
      // The root and the translation are binary, so they must match byte for byte.
      if (piece == "\\" || piece.find("Translation") != std::string::npos) {
        EXPECT_EQ(a, b) << n << " " << piece;
      } else if (a) {
        // Texts: the same characters (whether the count includes the terminating NUL varies).
        EXPECT_EQ(decode_reg_string(RegValue{REG_TYPE_SZ, *a}), decode_reg_string(RegValue{REG_TYPE_SZ, *b}))
            << n << " " << piece;
      }
    }
    // Beyond single pieces, both readers must lead exe_version to the same chosen version, or to
    // none.
    EXPECT_EQ(exe_version(file, system_version_resource()), exe_version(file, pe_version_resource())) << n;
  }
}

}  // namespace
}  // namespace hub
