/*
 * Checks the folder lookups against a real file system under a controlled environment. It covers
 * the XDG data and config folders, the profile folder, the desktop and downloads folders read from
 * user-dirs.dirs, the temp folders and the private per-user folder made in them, file URIs and
 * thread names. ScopedEnv guards point HOME, the XDG variables and TMPDIR at folders under a
 * TempDir, so the runner account's own settings do not reach the results.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_env.h"

namespace hub::platform {
namespace {

using test::ScopedEnv;
using test::TempDir;

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Uses lstat, so a link reports its own type and mode rather than its target's. The full st_mode
// comes back with the type bits included, which is why callers test S_ISDIR or mask with 0777.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

// The name the private temp folder is expected to take: a fixed prefix followed by the effective
// uid, so users sharing one temp folder get different names.
std::string uid_name() {
  return "BrindlecotHub-" + std::to_string(::geteuid());
}

// An XDG variable is used only when it is absolute; an empty or relative one falls back to HOME.
// With XDG_DATA_HOME set to rel/data, the data folder is home/.local/share. When HOME is unset,
// empty or relative there is no fallback and the result is nullopt, but an absolute XDG variable
// still counts on its own.
TEST(AppDataFolders, FollowXdgVariablesThenHome) {
  TempDir tmp("hub-platform-test-");
  const fs::path home = tmp.path() / "home";
  fs::create_directories(home);
  struct Case {
    std::optional<std::string> home, data, config;
    std::optional<fs::path> want_data, want_config;
  } cases[] = {
      {home.string(), std::nullopt, std::nullopt, home / ".local/share", home / ".config"},
      {home.string(), "/x/data", "/x/config", fs::path("/x/data"), fs::path("/x/config")},
      {home.string(), "", "", home / ".local/share", home / ".config"},
      {home.string(), "rel/data", "rel/config", home / ".local/share", home / ".config"},
      {std::nullopt, "/x/data", std::nullopt, fs::path("/x/data"), std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"relative/home", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // All three variables are set on every row, unsets included, so nothing from the previous row
    // is left over.
    ScopedEnv h("HOME", c.home), d("XDG_DATA_HOME", c.data), cfg("XDG_CONFIG_HOME", c.config);
    EXPECT_EQ(local_app_data(), c.want_data)
        << c.home.value_or("<unset>") << " " << c.data.value_or("<unset>");
    EXPECT_EQ(roaming_app_data(), c.want_config)
        << c.home.value_or("<unset>") << " " << c.config.value_or("<unset>");
  }
}

// HOME is used only when it names an existing folder. Otherwise the home folder from the password
// entry of the real uid is used.
TEST(ProfileFolder, HomeWhenItIsAFolderElseTheAccountsHome) {
  TempDir tmp("hub-platform-test-");
  {
    ScopedEnv h("HOME", tmp.path().string());
    EXPECT_EQ(profile_dir(), tmp.path());
  }
  ScopedEnv h("HOME", (tmp.path() / "missing").string());
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(profile_dir(), fs::path(pw->pw_dir));
}

// Members are built in the order they are declared: tmp_ first, then the two paths under it, then
// the guards that point the variables at those paths. Moving a guard above the paths would hand it
// a path not yet built. SetUp creates both folders.
class UserDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(config_);
  }
  void write_dirs(const std::string& text) { write_file(config_ / "user-dirs.dirs", text); }

  TempDir tmp_{"hub-platform-test-"};
  fs::path home_ = tmp_.path() / "home";
  fs::path config_ = tmp_.path() / "config";
  ScopedEnv home_env_{"HOME", home_.string()};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", config_.string()};
};

TEST_F(UserDirs, ReadsHomeRelativeAndAbsoluteEntries) {
  // A folder name with a space and double quotes, written into the file with each quote escaped as
  // \", must come back unescaped. The file also holds a comment line, an indented key and an entry
  // for another folder.
  const fs::path elsewhere = tmp_.path() / "dl \"x\"";
  fs::create_directories(home_ / "My Desktop");
  fs::create_directories(elsewhere);
  write_dirs(
      "# This file is written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Old\"\n"
      "  XDG_DESKTOP_DIR=\"$HOME/My Desktop\"\n"
      "XDG_DOWNLOAD_DIR=\"" +
      tmp_.path().string() +
      "/dl \\\"x\\\"\"\n"
      "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
  EXPECT_EQ(desktop_dir(), home_ / "My Desktop");  // the last definition wins
  EXPECT_EQ(downloads_dir(), elsewhere);
}

// Each of these entries is refused in turn: $HOME/ and $HOME both name the home folder itself, a
// folder that does not exist yet is passed over, and a value without quotes, or a relative one, is
// not read as a path. Only the last entry, once Desktop exists, is taken.
TEST_F(UserDirs, DesktopMustBeAnExistingFolderOtherThanHome) {
  write_dirs("XDG_DESKTOP_DIR=\"$HOME/\"\n");
  EXPECT_EQ(desktop_dir(), std::nullopt);
  write_dirs("XDG_DESKTOP_DIR=\"$HOME\"\n");
  EXPECT_EQ(desktop_dir(), std::nullopt);
  write_dirs("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  EXPECT_EQ(desktop_dir(), std::nullopt);  // not made yet
  write_dirs("XDG_DESKTOP_DIR=Desktop\n");
  fs::create_directories(home_ / "Desktop");
  EXPECT_EQ(desktop_dir(), std::nullopt);  // unquoted: not a valid entry
  write_dirs("XDG_DESKTOP_DIR=\"Desktop\"\n");
  EXPECT_EQ(desktop_dir(), std::nullopt);  // relative paths are not allowed
  write_dirs("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  EXPECT_EQ(desktop_dir(), home_ / "Desktop");
}

// The folder the file names is preferred once it exists. Until then, and after the file is gone,
// home/Downloads is used if it exists, and nothing when it does not.
TEST_F(UserDirs, DownloadsFallsBackToTheHomeFolderThenNone) {
  write_dirs("XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n");
  EXPECT_EQ(downloads_dir(), std::nullopt);
  fs::create_directories(home_ / "Downloads");
  EXPECT_EQ(downloads_dir(), home_ / "Downloads");
  fs::create_directories(home_ / "Telechargements");
  EXPECT_EQ(downloads_dir(), home_ / "Telechargements");
  fs::remove(config_ / "user-dirs.dirs");
  EXPECT_EQ(downloads_dir(), home_ / "Downloads");
  EXPECT_EQ(desktop_dir(), std::nullopt);
}

// An empty TMPDIR counts as unset, and both give /tmp.
TEST(SystemTemp, TmpdirElseSlashTmp) {
  {
    ScopedEnv t("TMPDIR", "/var/tmp/x");
    EXPECT_EQ(system_temp_dir(), fs::path("/var/tmp/x"));
  }
  {
    ScopedEnv t("TMPDIR", "");
    EXPECT_EQ(system_temp_dir(), fs::path("/tmp"));
  }
  ScopedEnv t("TMPDIR", std::nullopt);
  EXPECT_EQ(system_temp_dir(), fs::path("/tmp"));
}

TEST(PrivateTemp, CreatedForTheUserOnly) {
  TempDir tmp("hub-platform-test-");
  const mode_t old_mask = ::umask(0);  // a lax umask must not leak into the folder's mode
  auto made = make_private_temp_dir(tmp.path());
  ::umask(old_mask);
  // The umask was put back before this first ASSERT, because a failing ASSERT returns from the
  // test at once and would leave umask 0 for the tests that follow.
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made, tmp.path() / uid_name());
  const mode_t mode = mode_of(*made);
  EXPECT_TRUE(S_ISDIR(mode));
  EXPECT_EQ(mode & 0777, 0700u);
  // Made again: the same folder.
  auto again = make_private_temp_dir(tmp.path());
  ASSERT_TRUE(again.ok());
  // Called again, it finds its own 0700 folder at the name and gives back the same path rather
  // than a new one.
  EXPECT_EQ(*again, *made);
}

// Whatever already sits at the expected name is not taken. The call must still succeed with
// another 0700 folder in the same base that carries the same prefix. A link is refused even when
// it points at a private folder of our own, and a folder is refused when others can read it.
TEST(PrivateTemp, AnythingElseAtTheNameIsNotUsed) {
  struct Case {
    const char* what;
    // A plain function pointer, so each prepare lambda captures nothing and receives the base
    // folder and the planted name as arguments.
    void (*prepare)(const fs::path& base, const fs::path& at);
  } cases[] = {
      {"a link to our own private folder",
       [](const fs::path& base, const fs::path& at) {
         fs::create_directory(base / "target");
         fs::permissions(base / "target", fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(base / "target", at);
       }},
      {"a dangling link",
       [](const fs::path& base, const fs::path& at) { fs::create_directory_symlink(base / "nowhere", at); }},
      {"a folder others can read",
       [](const fs::path&, const fs::path& at) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms(0755), fs::perm_options::replace);
       }},
      {"a regular file", [](const fs::path&, const fs::path& at) { write_file(at, "x"); }},
  };
  for (const auto& c : cases) {
    TempDir tmp("hub-platform-test-");
    const fs::path at = tmp.path() / uid_name();
    c.prepare(tmp.path(), at);
    auto made = make_private_temp_dir(tmp.path());
    ASSERT_TRUE(made.ok()) << c.what << ": " << made.error();
    EXPECT_NE(*made, at) << c.what;
    EXPECT_EQ(made->parent_path(), tmp.path()) << c.what;
    EXPECT_EQ(made->filename().string().rfind("BrindlecotHub-", 0), 0u) << c.what;
    const mode_t mode = mode_of(*made);
    EXPECT_TRUE(S_ISDIR(mode)) << c.what;
    EXPECT_EQ(mode & 0777, 0700u) << c.what;
    EXPECT_FALSE(fs::exists(tmp.path() / "nowhere")) << c.what;  // a link is never followed to create
  }
}

// A folder at the name is not taken when another uid owns it, even with mode 0700. Only root may
// chown to another owner, so the test is skipped otherwise.
TEST(PrivateTemp, AnotherUsersFolderIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  TempDir tmp("hub-platform-test-");
  const fs::path at = tmp.path() / uid_name();
  fs::create_directory(at);
  fs::permissions(at, fs::perms(0700), fs::perm_options::replace);
  ASSERT_EQ(::chown(at.c_str(), 4321, 4321), 0);
  auto made = make_private_temp_dir(tmp.path());
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_NE(*made, at);
}

// The base is a regular file, so no folder can be made under it by any name.
TEST(PrivateTemp, FailsWhenNothingCanBeMade) {
  TempDir tmp("hub-platform-test-");
  write_file(tmp.path() / "file", "x");
  auto made = make_private_temp_dir(tmp.path() / "file");
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().find("cannot create a temporary folder in"), std::string::npos) << made.error();
}

// hub_temp_dir keeps the first path it makes for the rest of the process. The first check
// therefore holds only when no earlier code in this process has called it.
TEST(HubTemp, UnderTmpdirMadeOnceAndMadeAgainWhenGone) {
  TempDir tmp("hub-platform-test-");
  ScopedEnv t("TMPDIR", tmp.path().string());
  auto first = hub_temp_dir();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, tmp.path() / uid_name());
  EXPECT_EQ(mode_of(*first) & 0777, 0700u);
  {
    // The same folder for the rest of the process, even when TMPDIR changes.
    ScopedEnv other("TMPDIR", (tmp.path() / "other").string());
    auto second = hub_temp_dir();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, *first);
  }
  fs::remove_all(*first);
  auto third = hub_temp_dir();
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(*third, *first);
  EXPECT_TRUE(fs::is_directory(*third));
}

// Letters, digits, - . _ ~ and / pass through unchanged. Every other byte becomes % followed by
// two upper-case hex digits, one byte at a time, so % itself becomes %25 and even : and @ are
// escaped.
TEST(FileUri, PercentEncodesAllButUnreservedAndSlash) {
  struct Case {
    const char* path;
    const char* uri;
  } cases[] = {
      {"/home/u/Downloads/plug-in_1.0~x.zip", "file:///home/u/Downloads/plug-in_1.0~x.zip"},
      {"/a b,c", "file:///a%20b%2Cc"},
      {"/x%41?#&'\"", "file:///x%2541%3F%23%26%27%22"},
      {"/\xC3\xBC/\xFF", "file:///%C3%BC/%FF"},
      {"/:@!$()*+;=", "file:///%3A%40%21%24%28%29%2A%2B%3B%3D"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_uri(c.path), c.uri) << c.path;
}

// The name is cut to its first 15 bytes, the most Linux keeps, so a-very-long-thread-name reads
// back as a-very-long-thr. The name is set on a new thread so that the runner's own thread keeps
// its name.
TEST(ThreadName, SetOnTheCallingThreadAndCut) {
  std::string seen, cut;
  std::thread([&] {
    set_current_thread_name("hub-instance");
    std::ifstream("/proc/thread-self/comm") >> seen;
    set_current_thread_name("a-very-long-thread-name");
    std::ifstream("/proc/thread-self/comm") >> cut;
  }).join();
  EXPECT_EQ(seen, "hub-instance");
  EXPECT_EQ(cut, "a-very-long-thr");
}

}  // namespace
}  // namespace hub::platform
