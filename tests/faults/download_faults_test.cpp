// Downloads against servers that misbehave mid-body: a connection reset, a stall, more bytes than the
// declared length and fewer followed by a close. A plug-in download keeps the earlier copy in the
// Downloads folder and leaves no temporary or other file behind; an install confines what it received to
// its own folder and never runs it. After each fault the next good download works.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "install_fixture.h"
#include "installer/plugin_download.h"
#include "shell/shell_helpers.h"
#include "support/linux_only.h"
#include "support/stand_in.h"
#include "support/test_socket.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

// Every entry directly in the folder, by name.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
  return out;
}

// Every file anywhere below the folder.
std::vector<fs::path> files_below(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory()) out.push_back(it->path());
  }
  return out;
}

// Bytes that differ from place to place, so a shifted or mixed copy shows.
std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  return s;
}

struct Fault {
  std::string name;
  HttpResponse response;
  std::string cause;  // what follows "download interrupted: error reading response body for url (URL)";
                      // empty: not known, only the start of the text is checked
};

// The misbehaving servers. Each declares more than it sends, or sends more than it declares.
std::vector<Fault> faults() {
  HttpResponse reset{200, pattern(200000, 1), {{"Content-Length", "1000000"}}};
  reset.reset_after_body = true;
  return {
      {"reset mid-body", reset, reset_error_cause()},
      {"stall", HttpResponse{200, pattern(1, 2), {{"Content-Length", "1000000"}}}, ": operation timed out"},
      {"fewer bytes, then close",
       HttpResponse{200, pattern(5000, 3), {{"Content-Length", "100000"}, {"Connection", "close"}}}, ""},
  };
}

class PluginFaults : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    use_downloads();
    AppEntry plug = app("prism", "Brindlecot Prism Plus");
    plug.windows_download = server_.url("/plugin.zip");
    set_apps({plug});
  }
  void TearDown() override {
    // Each saved download is revealed from a thread nobody joins, which reads the environment to
    // start the stand-in: the environment is put back only once every reveal has been recorded.
    for (int i = 0; i < 500 && reveals() < saved_; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(reveals(), saved_);
    InstallFixture::TearDown();
  }
  void download() {
    run_task(run_download(*context_, "prism", 1s));
    saved_ += row().status == static_cast<int>(AppStatus::SavedToDownloads);
  }
  std::size_t saved_ = 0;
  AppTile row() const { return ui_->app_row(0); }

  // A good download of `body`, checked to the byte, with nothing else in the Downloads folder.
  void good_download(const std::string& body) {
    server_.route("/plugin.zip", HttpResponse{200, body});
    download();
    EXPECT_EQ(row().status, static_cast<int>(AppStatus::SavedToDownloads)) << row().message;
    EXPECT_TRUE(read_file(downloads_ / "plugin.zip") == body);
    EXPECT_EQ(names_in(downloads_), std::set<std::string>{"plugin.zip"});
  }
};

TEST_F(PluginFaults, AFaultMidBodyKeepsTheEarlierCopyLeavesNoPartAndTheNextDownloadWorks) {
  const std::string url = server_.url("/plugin.zip");
  unsigned round = 10;
  for (const Fault& f : faults()) {
    SCOPED_TRACE(f.name);
    const std::string earlier = pattern(40000, round++);
    good_download(earlier);

    server_.route("/plugin.zip", f.response);
    download();
    const std::string error =
        "download interrupted: error reading response body for url (" + url + ")" + f.cause;
    EXPECT_EQ(row().status, static_cast<int>(AppStatus::Plugin));
    if (f.cause.empty()) {
      EXPECT_EQ(row().message.rfind(short_error_text(error), 0), 0u) << row().message;
    } else {
      EXPECT_EQ(row().message, short_error_text(error));
      EXPECT_TRUE(LogCapture::get().has_line("ERROR", "BrindlecotHub", "download of prism failed: " + error));
    }
    EXPECT_TRUE(read_file(downloads_ / "plugin.zip") == earlier);
    EXPECT_EQ(names_in(downloads_), std::set<std::string>{"plugin.zip"});
    EXPECT_TRUE(files_below(hub_temp_dir().value()).empty());

    good_download(pattern(60000, round++));
  }
}

TEST_F(PluginFaults, AFaultOnTheFirstDownloadLeavesNothing) {
  for (const Fault& f : faults()) {
    SCOPED_TRACE(f.name);
    fs::remove(downloads_ / "plugin.zip");
    server_.route("/plugin.zip", f.response);
    download();
    EXPECT_EQ(row().status, static_cast<int>(AppStatus::Plugin));
    EXPECT_EQ(row().message.rfind("download interrupted: ", 0), 0u) << row().message;
    EXPECT_TRUE(names_in(downloads_).empty());
  }
  good_download("after the faults");
}

TEST_F(PluginFaults, WhatIsPlantedBesideTheSavedFileIsNeitherWrittenThroughNorRemoved) {
  // A name like a temporary file's: a link, a hard link or a FIFO there is never opened or removed.
  const fs::path part = downloads_ / "plugin.zip.part";
  const fs::path victim = home_ / "victim";
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a symbolic link", [&] { fs::create_symlink(victim, part); }},
      {"a hard link", [&] { fs::create_hard_link(victim, part); }},
      {"a FIFO", [&] { ASSERT_TRUE(make_fifo(part)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(victim, std::ios::trunc) << "the victim's own";
    fs::remove(part);
    c.plant();
    server_.route("/plugin.zip", HttpResponse{200, pattern(70000, 5)});
    download();
    // A writer stuck opening the FIFO would wait for a reader: give it one, so a fault shows as a
    // failure rather than a hang.
    release_fifo_writer(part);
    EXPECT_EQ(row().status, static_cast<int>(AppStatus::SavedToDownloads)) << row().message;
    EXPECT_TRUE(read_file(downloads_ / "plugin.zip") == pattern(70000, 5));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(downloads_ / "plugin.zip")));
    EXPECT_TRUE(read_file(victim) == "the victim's own");
    EXPECT_TRUE(fs::exists(fs::symlink_status(part)));
    EXPECT_EQ(names_in(downloads_), (std::set<std::string>{"plugin.zip", "plugin.zip.part"}));
  }
}

TEST_F(PluginFaults, BytesPastTheDeclaredLengthAreNotPartOfTheFile) {
  // The declared body is saved, not one byte more, and the surplus left on the kept connection is
  // never read as the start of the next answer: the next download works at once.
  const std::string declared = pattern(30000, 7);
  for (const std::size_t surplus : {std::size_t{5}, std::size_t{300000}}) {
    SCOPED_TRACE(surplus);
    server_.route("/plugin.zip", HttpResponse{200,
                                              declared + pattern(surplus, 8),
                                              {{"Content-Length", std::to_string(declared.size())}}});
    download();
    EXPECT_EQ(row().status, static_cast<int>(AppStatus::SavedToDownloads)) << row().message;
    EXPECT_TRUE(read_file(downloads_ / "plugin.zip") == declared);
    EXPECT_EQ(names_in(downloads_), std::set<std::string>{"plugin.zip"});

    good_download(pattern(20000, 9 + static_cast<unsigned>(surplus)));
  }
}

class InstallFaults : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    set_apps({app("anvil", "Brindlecot Anvil")});
    env_.stall_timeout = 1s;
  }
  AppTile row() const { return ui_->app_row(0); }

  // A signed installer stand-in that leaves a mark when it runs; the install succeeds and takes its
  // download and folder away.
  void good_install(const std::string& path) {
    const std::string body = StandIn().append_line(home_ / "ran", "ran").program();
    context_->releases->insert("anvil", release_of(path, body));
    const std::size_t runs = read_file(home_ / "ran").size();
    install("anvil");
    EXPECT_EQ(row().status, static_cast<int>(AppStatus::Installed)) << row().message;
    EXPECT_EQ(read_file(home_ / "ran").size(), runs + 4);
  }
};

TEST_F(InstallFaults, AFaultMidBodyFailsTheRowKeepsWhatArrivedInItsOwnFolderAndIsNeverRun) {
  int n = 0;
  for (const Fault& f : faults()) {
    SCOPED_TRACE(f.name);
    const std::string path = "/files/setup" + std::to_string(n++) + ".exe";
    ReleaseInfo release = release_of(path, StandIn().append_line(home_ / "ran-partial", "ran").program());
    server_.route(path, f.response);
    context_->releases->insert("anvil", release);
    install("anvil");

    const std::string error =
        "download interrupted: error reading response body for url (" + release.url + ")" + f.cause;
    EXPECT_EQ(row().status, static_cast<int>(AppStatus::Failed));
    if (f.cause.empty()) {
      EXPECT_EQ(row().message.rfind(short_error_text(error), 0), 0u) << row().message;
    } else {
      EXPECT_EQ(row().message, short_error_text(error));
      EXPECT_TRUE(LogCapture::get().has_line("ERROR", "BrindlecotHub", "install of anvil failed: " + error));
    }
    EXPECT_FALSE(fs::exists(home_ / "ran-partial"));
    // What arrived stays (a failed install keeps its download), alone in a folder of its own.
    EXPECT_EQ(install_folders(), 1u);
    const std::vector<fs::path> left = files_below(hub_temp_dir().value());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].parent_path().filename().string().rfind("install-", 0), 0u) << left[0];

    // The same file name again, served whole: a fresh folder, a complete file, run once, removed
    // together with the failed attempt before it.
    good_install(path);
    EXPECT_EQ(install_folders(), 0u);
  }
}

TEST_F(InstallFaults, BytesPastTheDeclaredLengthAreNotPartOfTheCheckedFile) {
  // The signature covers the declared body; the surplus must not reach the file the check reads.
  const std::string body = StandIn().append_line(home_ / "ran", "ran").program();
  ReleaseInfo release = release_of("/files/over.exe", body);
  server_.route(
      "/files/over.exe",
      HttpResponse{200, body + pattern(100000, 4), {{"Content-Length", std::to_string(body.size())}}});
  context_->releases->insert("anvil", release);
  install("anvil");
  EXPECT_EQ(row().status, static_cast<int>(AppStatus::Installed)) << row().message;
  EXPECT_EQ(read_file(home_ / "ran"), "ran\n");
  EXPECT_EQ(install_folders(), 0u);
  good_install("/files/next.exe");
}

}  // namespace
}  // namespace hub::test
