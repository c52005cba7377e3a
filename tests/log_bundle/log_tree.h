#pragma once
// A temporary home for log-collection tests: roaming and local application data, a Desktop and the system
// temporary folder (the user's folders moved there, support/user_folders.h), a program-files root for
// installed-application detection, a fixed time zone and machine name, and a recording stand-in for the
// file manager (support/file_manager.h). Also: making files of a given age and size, the system's reason
// for a failed open, and reading a zip back with libarchive.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "installer/archive_names.h"
#include "platform/platform.h"
#include "platform/utf8_locale.h"
#include "support/file_manager.h"
#include "support/temp_env.h"
#include "support/user_folders.h"

namespace hub::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2024-03-05 08:37:09 UTC, 14:07:09 in the fixture's zone (+05:30).
inline const std::chrono::system_clock::time_point FIXED_NOW =
    std::chrono::system_clock::from_time_t(1709627829);
inline constexpr const char* FIXED_STAMP = "2024-03-05-140709";
inline constexpr const char* FIXED_COLLECTED = "2024-03-05 14:07:09 +0530";

inline void write_file(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

// Sets the file's last-modified time to `when` (links not followed is not needed: tests set it on files).
// The C++ library's Windows form keeps whole seconds of it.
inline void set_mtime(const fs::path& p, std::chrono::system_clock::time_point when) {
  fs::last_write_time(p, std::chrono::file_clock::from_sys(when));
}

// The system's reason, in the C library's words, why the path cannot be opened to be written (a folder
// of that name: "Is a directory" on Linux, "Permission denied" on Windows).
inline std::string reason_it_cannot_be_written(const fs::path& p) {
  errno = 0;
  std::ofstream out(p, std::ios::binary | std::ios::app);
  if (out) return "it can be written";
  return std::generic_category().message(errno != 0 ? errno : EIO);
}

// Removes the file when the scope ends, for what a test must write outside its temporary home.
struct RemovedAtEnd {
  explicit RemovedAtEnd(fs::path p) : path(std::move(p)) {}
  ~RemovedAtEnd() {
    std::error_code ec;
    fs::remove(path, ec);
  }
  RemovedAtEnd(const RemovedAtEnd&) = delete;
  RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
  fs::path path;
};

// One zip entry read back: its UTF-8 name, whether it is a folder, and its data.
struct ZipEntry {
  std::string name;
  bool dir = false;
  std::string data;
};

// Every entry of the zip, in archive order; fails the test when the zip cannot be read.
// Read under a UTF-8 locale: in the C locale libarchive warns about every non-ASCII name.
inline std::vector<ZipEntry> read_zip(const fs::path& zip) {
  std::vector<ZipEntry> out;
  const platform::Utf8Locale utf8;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  if (archive_names::open_file(a, zip, 1 << 16) != ARCHIVE_OK) {
    ADD_FAILURE() << "cannot open " << zip << ": " << archive_error_string(a);
    archive_read_free(a);
    return out;
  }
  archive_entry* e = nullptr;
  int r = ARCHIVE_OK;
  while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
    ZipEntry z;
    // As the Hub reads entry names (through UTF-16 on Windows, where the C library's narrow form is
    // the ANSI code page's).
    const std::optional<std::string> name = archive_names::pathname(e);
    z.name = name ? *name : "<no name>";
    z.dir = archive_entry_filetype(e) == AE_IFDIR;
    char buf[65536];
    la_ssize_t n = 0;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) z.data.append(buf, static_cast<std::size_t>(n));
    EXPECT_GE(n, 0) << archive_error_string(a);
    out.push_back(std::move(z));
  }
  EXPECT_EQ(r, ARCHIVE_EOF) << archive_error_string(a);
  archive_read_free(a);
  return out;
}

// The zip's files by name (folders left out).
inline std::map<std::string, std::string> zip_files(const fs::path& zip) {
  std::map<std::string, std::string> files;
  for (ZipEntry& e : read_zip(zip)) {
    if (!e.dir) files.emplace(e.name, std::move(e.data));
  }
  return files;
}

// The temporary home; every variable it sets is restored when the test ends.
class LogTree : public ::testing::Test {
 protected:
  // The user's folders go back in the reverse order they were moved in.
  ~LogTree() override {
    while (!folders_.empty()) folders_.pop_back();
  }

  void SetUp() override {
    root_ = tmp_.path();
    home_ = root_ / "home";
    roaming_ = root_ / "roaming";
    local_ = root_ / "local";
    programs_ = root_ / "pf";
    desktop_ = home_ / "Desktop";
    temp_ = root_ / "tmp";
    for (const fs::path& d : {home_, roaming_, local_, programs_, desktop_, temp_}) fs::create_directories(d);

    set("HOME", home_.string());
    folder(UserFolder::roaming_app_data, roaming_);
    folder(UserFolder::local_app_data, local_);
    folder(UserFolder::desktop, desktop_);
    folder(UserFolder::temp, temp_);
    set("LOCALAPPDATA", (root_ / "localappdata").string());
    set("ProgramFiles", programs_.string());
    set("ProgramW6432", std::nullopt);
    set("ProgramFiles(x86)", std::nullopt);
    set("TZ", "XXX-5:30");
    set("COMPUTERNAME", "LOGS-TEST-PC");
    file_manager_ = std::make_unique<FileManagerStandIn>(root_ / "file-manager");
  }

  void set(const std::string& name, const std::optional<std::string>& value) {
    env_.push_back(std::make_unique<ScopedEnv>(name, value));
  }
  void folder(UserFolder which, const fs::path& path) {
    folders_.push_back(std::make_unique<ScopedUserFolder>(which, path));
  }
  // The Desktop is moved to a folder that does not exist: the user has none.
  void remove_desktop() { folder(UserFolder::desktop, root_ / "no-desktop"); }
  // The profile folder: the home here on Linux; on Windows the user's own, which no process can move.
  static fs::path profile() { return platform::profile_dir().value(); }

  // An installed application: its executable in the program-files root ("(version unknown)").
  void install(std::string_view name) {
    std::string stem;
    for (char c : name) {
      if (c != ' ') stem += c;
    }
    write_file(programs_ / std::string(name) / (stem + ".exe"), "MZ");
  }

  // How many times a file was shown in the file manager, and whether this one was.
  std::size_t reveals() const { return file_manager_->reveals(); }
  bool revealed(const fs::path& file) const { return file_manager_->revealed(file); }

  fs::path archive_path() const {
    return desktop_ / (std::string("BrindlecotHub-Logs-") + FIXED_STAMP + ".zip");
  }
  std::string top() const { return std::string("BrindlecotHub-Logs-") + FIXED_STAMP; }

  TempDir tmp_{"hub-logs-"};
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::vector<std::unique_ptr<ScopedUserFolder>> folders_;  // after env_: given back first
  std::unique_ptr<FileManagerStandIn> file_manager_;
  fs::path root_, home_, roaming_, local_, programs_, desktop_, temp_;
};

}  // namespace hub::test
