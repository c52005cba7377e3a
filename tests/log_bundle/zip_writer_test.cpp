// Zipping a folder tree with libarchive, read back with libarchive and checked by independent readers.

#include "log_bundle/zip_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "log_tree.h"
#include "platform/environment.h"
#include "platform/exclusive_file.h"
#include "platform/process.h"
#include "support/c_locale.h"
#include "support/linux_only.h"

namespace hub::log_bundle {
namespace {

namespace fs = std::filesystem;
using test::write_file;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(ZipFolder, OneTopFolderWithUtf8NamesAndEveryFile) {
  test::TempDir tmp("hub-zip-");
  const fs::path top = tmp.path() / platform::path_from_utf8("Top \u2014 \u00dc");
  write_file(top / "summary.txt", "summary\n");
  write_file(top / "A" / "logs" / "deep" / "x.log", "x\n");
  write_file(top / "A" / "empty.log", "");
  fs::create_directories(top / "Empty folder");
  const fs::path zip = tmp.path() / "out" / "logs.zip";
  fs::create_directories(zip.parent_path());

  ASSERT_TRUE(zip_folder(top, zip).ok());
  const auto entries = test::read_zip(zip);
  std::map<std::string, std::pair<bool, std::string>> got;
  for (const auto& e : entries) got[e.name] = {e.dir, e.data};
  const std::string t = "Top \u2014 \u00dc/";
  const std::map<std::string, std::pair<bool, std::string>> want = {
      {t, {true, ""}},
      {t + "A/", {true, ""}},
      {t + "A/empty.log", {false, ""}},
      {t + "A/logs/", {true, ""}},
      {t + "A/logs/deep/", {true, ""}},
      {t + "A/logs/deep/x.log", {false, "x\n"}},
      {t + "Empty folder/", {true, ""}},
      {t + "summary.txt", {false, "summary\n"}},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(names_in(zip.parent_path()), std::set<std::string>{"logs.zip"});  // no temporary file left
}

// A zip of a small tree: a summary and one log in a folder.
fs::path small_zip(const test::TempDir& tmp) {
  const fs::path top = tmp.path() / "Top";
  write_file(top / "summary.txt", "summary\n");
  write_file(top / "A" / "a.log", std::string(3000, 'a'));
  const fs::path zip = tmp.path() / "logs.zip";
  EXPECT_TRUE(zip_folder(top, zip).ok());
  return zip;
}

TEST(ZipFolder, TheArchiveEndsWithItsEndRecord) {
  test::TempDir tmp("hub-zip-");
  const fs::path zip = small_zip(tmp);

  // The end-of-central-directory record, without a comment, is the file's last 22 bytes.
  const std::string bytes = test::read_file(zip);
  ASSERT_GE(bytes.size(), 22u);
  const std::string end = bytes.substr(bytes.size() - 22);
  EXPECT_EQ(end.substr(0, 4), "PK\x05\x06");
  EXPECT_EQ(end.substr(20), std::string(2, '\0'));
  // The central directory it points at ends right where the record starts.
  const auto le32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
      v = v << 8 | static_cast<unsigned char>(end[at + static_cast<std::size_t>(i)]);
    return v;
  };
  EXPECT_EQ(std::uint64_t{le32(12)} + le32(16), bytes.size() - 22);
}

TEST(ZipFolder, StrictReadersAcceptTheArchive) {
  test::TempDir tmp("hub-zip-");
  const fs::path zip = small_zip(tmp);
  // Readers that refuse data after the archive: unzip's test, and Python's zipfile with its CRC checks.
  auto unzip = platform::run_and_wait({"unzip", "-tqq", zip.string()});
  ASSERT_TRUE(unzip.ok()) << unzip.error();
  EXPECT_TRUE(unzip->success()) << platform::describe(*unzip);
  const char* script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "assert sorted(z.namelist()) == ['Top/', 'Top/A/', 'Top/A/a.log', 'Top/summary.txt'], z.namelist()\n";
  auto python = platform::run_and_wait({"python3", "-c", script, zip.string()});
  ASSERT_TRUE(python.ok()) << python.error();
  EXPECT_TRUE(python->success()) << platform::describe(*python);
}

TEST(ZipFolder, NamesBeyondAsciiAreWrittenAsUtf8InTheCLocale) {
  // Latin-1; beyond any ANSI code page; CJK; beyond the BMP.
  const std::vector<std::string> names = {
      "\u00e9t\u00e9.log",
      "\u0416\u0443\u0440\u043d\u0430\u043b/\u0434\u0435\u043d\u044c.log",
      "\u65e5\u672c\u8a9e.log",
      "\U0001F39B.log",
  };
  test::TempDir tmp("hub-zip-");
  const fs::path top = tmp.path() / platform::path_from_utf8("Top \u00dc");
  std::map<std::string, std::string> want;
  for (const std::string& name : names) {
    write_file(top / platform::path_from_utf8(name), name + "\n");
    want["Top \u00dc/" + name] = name + "\n";
  }
  const fs::path zip = tmp.path() / "logs.zip";
  {
    const test::CLocale c_locale;
    const Result<void> zipped = zip_folder(top, zip);
    ASSERT_TRUE(zipped.ok()) << zipped.error();
  }
  EXPECT_EQ(test::zip_files(zip), want);
}

TEST(ZipFolder, AWriteThatFailsHalfWayLeavesNoPartialArchive) {
  test::TempDir tmp("hub-zip-");
  const fs::path top = tmp.path() / "Top";
  std::mt19937 gen(7);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(gen());
  write_file(top / "noise.log", noise);  // does not deflate: the zip outgrows the limit
  const fs::path out = tmp.path() / "out";
  const fs::path zip = out / "logs.zip";
  write_file(zip, "the archive of an earlier run");

  Result<void> zipped;
  {
    const test::FileSizeLimit limit(256 * 1024);
    zipped = zip_folder(top, zip);
  }
  ASSERT_FALSE(zipped.ok());
  EXPECT_EQ(zipped.error(), "Write error: File too large");
  EXPECT_EQ(names_in(out), std::set<std::string>{"logs.zip"});
  EXPECT_EQ(test::read_file(zip), "the archive of an earlier run");
}

TEST(ZipFolder, AMissingDestinationFolderGivesTheSystemsReason) {
  test::TempDir tmp("hub-zip-");
  write_file(tmp.path() / "Top" / "a.log", "a\n");
  // The destination folder does not exist: nothing can be created there. The reason is the system's
  // for a new file there ("No such file or directory"; Windows: "The system cannot find the path
  // specified."), unchanged.
  const fs::path missing = tmp.path() / "missing";
  auto r = zip_folder(tmp.path() / "Top", missing / "logs.zip");
  ASSERT_FALSE(r.ok());
  const auto probe = platform::create_new_file(missing / "probe");
  ASSERT_FALSE(probe.ok());
  EXPECT_FALSE(probe.error().empty());
  EXPECT_EQ(r.error(), probe.error());
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace hub::log_bundle
