// Download files, new files and whole-file replacement on Windows.
#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include "announcements/replace_file.h"
#include "platform/exclusive_file.h"
#include "platform/files.h"
#include "win_test_support.h"

namespace hub::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

// Counts the entries of the path's DACL, or gives -1 when the security information cannot be read
// or the file has no DACL; the tests use it to check that a private file or folder grants exactly
// two entries.
int ace_count(const fs::path& p) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS) {
    return -1;
  }
  // The count is taken before the descriptor is freed, because dacl points into the memory that sd
  // owns.
  const int n = dacl != nullptr ? dacl->AceCount : -1;
  ::LocalFree(sd);
  return n;
}

// The file already holds a longer text, so matching exactly "MZ" plus 100000 bytes shows that
// create truncated it; after close, both a further write and a second close are expected to fail.
TEST(OutputFile, WritesInOrderTruncatesAndKeepsPrivateFilesPrivate) {
  TempDir tmp("hub-files-");
  const fs::path p = tmp.path() / "setup.exe";
  std::ofstream(p) << "an older and longer content";
  auto f = OutputFile::create(p, FileAccess::Private);
  ASSERT_TRUE(f.ok()) << f.error();
  ASSERT_TRUE(f->write("MZ").ok());
  ASSERT_TRUE(f->write(std::string(100000, 'x')).ok());
  ASSERT_TRUE(f->close().ok());
  EXPECT_EQ(read_file(p), "MZ" + std::string(100000, 'x'));
  EXPECT_FALSE(f->write("late").ok());
  EXPECT_FALSE(f->close().ok());

  // A fresh private file with nothing written to it is still expected to carry the restricted
  // two-entry DACL.
  const fs::path fresh = tmp.path() / "fresh.zip";
  auto g = OutputFile::create(fresh, FileAccess::Private);
  ASSERT_TRUE(g.ok());
  ASSERT_TRUE(g->close().ok());
  EXPECT_EQ(ace_count(fresh), 2);  // the user and SYSTEM

  // A missing parent folder makes creation fail instead of creating the folder.
  EXPECT_FALSE(OutputFile::create(tmp.path() / "missing" / "x", FileAccess::UserDefault).ok());
}

TEST(OutputFile, ALinkAtThePathIsNotWrittenThrough) {
  TempDir tmp("hub-files-");
  const fs::path target = tmp.path() / "target.txt";
  std::ofstream(target) << "keep";
  const fs::path link = tmp.path() / "link.exe";
  // Creating a symbolic link can need a privilege the test account lacks, so the test skips there
  // rather than failing.
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), 0)) GTEST_SKIP() << "no symbolic links here";
  auto f = OutputFile::create(link, FileAccess::Private);
  // Creation may refuse the link or replace it; the only requirement checked is that the target
  // keeps "keep".
  if (f.ok()) {
    (void)f->write("overwritten");
    (void)f->close();
  }
  EXPECT_EQ(read_file(target), "keep");
}

// Both names share one file, so the test expects creation to give the .part name a file of its own
// rather than truncating the shared content.
TEST(OutputFile, AHardLinkAtThePathKeepsTheContentOfItsOtherName) {
  TempDir tmp("hub-files-");
  const fs::path target = tmp.path() / "target.txt";
  std::ofstream(target) << "keep";
  const fs::path link = tmp.path() / "plugin.zip.part";
  if (!::CreateHardLinkW(link.c_str(), target.c_str(), nullptr)) GTEST_SKIP() << "no hard links here";
  auto f = OutputFile::create(link, FileAccess::UserDefault);
  ASSERT_TRUE(f.ok()) << f.error();
  ASSERT_TRUE(f->write("fresh").ok());
  ASSERT_TRUE(f->close().ok());
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_EQ(read_file(link), "fresh");
}

TEST(MappedFile, GivesTheWholeFile) {
  TempDir tmp("hub-files-");
  std::string content;
  // Multiplying i by 7 as a char wraps, so the bytes cycle through all 256 values, and 70000 bytes
  // is more than 65536.
  for (int i = 0; i < 70000; ++i) content += static_cast<char>(i * 7);
  std::ofstream(tmp.path() / "a.bin", std::ios::binary) << content;
  auto m = MappedFile::open(tmp.path() / "a.bin");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->bytes().data()), m->bytes().size()), content);
  // After the move the new object must still report the whole mapping's size.
  MappedFile moved = std::move(m.value());
  EXPECT_EQ(moved.bytes().size(), content.size());

  std::ofstream(tmp.path() / "empty.bin");
  auto empty = MappedFile::open(tmp.path() / "empty.bin");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->bytes().empty());

  // A folder cannot be opened as a mapped file, and a missing file's error carries code 2,
  // ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(MappedFile::open(tmp.path()).ok());
  auto missing = MappedFile::open(tmp.path() / "missing.bin");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("(error 2)"), std::string::npos) << missing.error();
}

TEST(UniqueDir, IsNewPrivateAndNamedByThePrefix) {
  TempDir tmp("hub-files-");
  auto a = make_unique_dir(tmp.path(), "install-");
  auto b = make_unique_dir(tmp.path(), "install-");
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok());
  EXPECT_NE(*a, *b);
  const std::wstring name = a->filename().wstring();
  // The name is the 8-character prefix "install-" followed by 6 more characters.
  EXPECT_EQ(name.size(), 8u + 6u);
  EXPECT_EQ(name.rfind(L"install-", 0), 0u);
  EXPECT_TRUE(fs::is_directory(*a));
  EXPECT_EQ(ace_count(*a), 2);
  EXPECT_FALSE(make_unique_dir(tmp.path() / "missing", "x").ok());

  // make_executable succeeds on the built exit_with helper and fails on a path that does not
  // exist.
  EXPECT_TRUE(make_executable(test::helper("exit_with")).ok());
  EXPECT_FALSE(make_executable(tmp.path() / "missing.exe").ok());
}

TEST(NewFile, FailsWhenTheNameIsTaken) {
  TempDir tmp("hub-files-");
  const fs::path p = tmp.path() / "summary.txt";
  auto f = create_new_file(p);
  ASSERT_TRUE(f.ok()) << f.error();
  std::fputs("first", *f);
  std::fclose(*f);
  // The second create on a taken name fails without opening the existing file, so its "first"
  // content stays.
  auto again = create_new_file(p);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("(error 80)"), std::string::npos) << again.error();  // ERROR_FILE_EXISTS
  EXPECT_EQ(read_file(p), "first");
}

TEST(FileReplacement, ReplacesTheWholeContentAndLeavesNoTemporaryFile) {
  TempDir tmp("hub-files-");
  const fs::path p = tmp.path() / "announcements.json";
  ASSERT_TRUE(announcements::replace_file_contents(p, "{\"a\":1}"));
  ASSERT_TRUE(announcements::replace_file_contents(p, "{}"));
  EXPECT_EQ(read_file(p), "{}");
  // Counting regular files after two replacements shows only announcements.json is left, with no
  // temporary file beside it.
  int files = 0;
  for (const auto& e : fs::directory_iterator(tmp.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
  // A folder that does not exist: nothing is written, false.
  EXPECT_FALSE(announcements::replace_file_contents(tmp.path() / "missing" / "x.json", "{}"));
  // A file that is open elsewhere without sharing cannot be replaced: the old content stays.
  HANDLE held = ::CreateFileW(p.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(announcements::replace_file_contents(p, "new"));
  ::CloseHandle(held);
  EXPECT_EQ(read_file(p), "{}");
  // The count is taken again after the failed replacement, so a failed attempt must also leave no
  // extra file behind.
  files = 0;
  for (const auto& e : fs::directory_iterator(tmp.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace hub::platform
