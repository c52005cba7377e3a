// The files downloads write and installs read back, on the real file system.

#include "platform/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/temp_env.h"

namespace hub::platform {
namespace {

using test::read_file;
using test::TempDir;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(OutputFile, CreatesAfreshWritesAndClosesWithTheAskedAccess) {
  TempDir tmp("hub-files-test-");
  const mode_t old_mask = ::umask(022);
  const fs::path saved = tmp.path() / "saved.zip";
  {
    std::ofstream(saved) << "an earlier, longer copy of the file";
    auto f = OutputFile::create(saved, FileAccess::UserDefault);
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE(f->write("new").ok());
    ASSERT_TRUE(f->write(std::string(100000, 'x')).ok());
    ASSERT_TRUE(f->close().ok());
    EXPECT_FALSE(f->close().ok());  // once
  }
  EXPECT_EQ(read_file(saved), "new" + std::string(100000, 'x'));
  const fs::path temp = tmp.path() / "setup.exe";
  ASSERT_TRUE(OutputFile::create(temp, FileAccess::Private).ok());
  EXPECT_EQ(mode_of(temp), 0600u);
  ::umask(old_mask);

  // What is planted at the name is replaced, never opened: a link is not followed, a hard link's other
  // name keeps its content, and a FIFO (which an open would wait on for a reader) goes.
  const fs::path victim = tmp.path() / "victim";
  const fs::path planted = tmp.path() / "planted";
  const std::pair<const char*, std::function<void()>> plants[] = {
      {"symbolic link", [&] { fs::create_symlink(victim, planted); }},
      {"hard link", [&] { fs::create_hard_link(victim, planted); }},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0); }},
  };
  for (const auto& [what, plant] : plants) {
    SCOPED_TRACE(what);
    std::ofstream(victim, std::ios::trunc) << "keep";
    fs::remove(planted);
    plant();
    auto f = OutputFile::create(planted, FileAccess::UserDefault);
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE(f->write("fresh").ok());
    ASSERT_TRUE(f->close().ok());
    EXPECT_EQ(read_file(victim), "keep");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(planted)));
    EXPECT_EQ(read_file(planted), "fresh");
  }
  // A folder at the name stays and fails the creation.
  fs::create_directories(tmp.path() / "folder" / "inside");
  EXPECT_FALSE(OutputFile::create(tmp.path() / "folder", FileAccess::UserDefault).ok());
  EXPECT_TRUE(fs::exists(tmp.path() / "folder" / "inside"));
  EXPECT_FALSE(OutputFile::create(tmp.path() / "no-such-folder" / "x", FileAccess::Private).ok());
}

// A few files (flushed one by one) and many (flushed with their file system at once) alike; a missing
// file and a link are refused.
TEST(SyncFiles, SyncsClosedFilesAndReportsOneThatIsMissing) {
  for (const int count : {3, 40}) {
    SCOPED_TRACE(count);
    TempDir tmp("hub-files-test-");
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
      files.push_back(tmp.path() / ("f" + std::to_string(i)));
      auto f = OutputFile::create(files.back(), FileAccess::Private);
      ASSERT_TRUE(f.ok() && f->write("bytes " + std::to_string(i)).ok() && f->close().ok());
    }
    EXPECT_TRUE(sync_files(files).ok());
    EXPECT_EQ(read_file(files[2]), "bytes 2");
    files.push_back(tmp.path() / "missing");
    const auto synced = sync_files(files);
    ASSERT_FALSE(synced.ok());
    EXPECT_NE(synced.error().find("No such file"), std::string::npos) << synced.error();
    // A link is refused, not followed: where it points need not be on its file system.
    files.back() = tmp.path() / "link";
    fs::create_symlink(files[0], files.back());
    EXPECT_FALSE(sync_files(files).ok());
  }
  EXPECT_TRUE(sync_files({}).ok());
}

TEST(MappedFile, MapsTheWholeFileAndRefusesWhatIsNotOne) {
  TempDir tmp("hub-files-test-");
  const std::string content = std::string(3 * 4096 + 17, 'a') + "end";
  std::ofstream(tmp.path() / "f", std::ios::binary) << content;
  auto m = MappedFile::open(tmp.path() / "f");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->bytes().data()), m->bytes().size()), content);

  std::ofstream(tmp.path() / "empty");
  auto empty = MappedFile::open(tmp.path() / "empty");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->bytes().size(), 0u);

  auto missing = MappedFile::open(tmp.path() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(MappedFile::open(tmp.path()).ok());
}

TEST(UniqueDir, EveryCallMakesANewPrivateFolder) {
  TempDir tmp("hub-files-test-");
  auto a = make_unique_dir(tmp.path(), "install-");
  auto b = make_unique_dir(tmp.path(), "install-");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.value(), b.value());
  EXPECT_EQ(a->parent_path(), tmp.path());
  EXPECT_EQ(a->filename().string().rfind("install-", 0), 0u);
  EXPECT_EQ(mode_of(*a), 0700u);
  EXPECT_FALSE(make_unique_dir(tmp.path() / "missing", "x-").ok());
}

TEST(MakeExecutable, LetsTheUserRunTheFile) {
  TempDir tmp("hub-files-test-");
  const fs::path script = tmp.path() / "setup.exe";
  std::ofstream(script) << "#!/bin/sh\nexit 4\n";
  fs::permissions(script, fs::perms(0600), fs::perm_options::replace);
  ASSERT_TRUE(make_executable(script).ok());
  EXPECT_EQ(mode_of(script), 0700u);
  auto r = run_and_wait({script.string()}, SpawnOptions{false, false});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->code, 4);
  EXPECT_FALSE(make_executable(tmp.path() / "missing").ok());
}

}  // namespace
}  // namespace hub::platform
