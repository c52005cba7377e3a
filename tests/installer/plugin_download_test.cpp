// run_download against a local HTTP server: the plug-in lands in the Downloads folder through a ".part"
// file, is revealed through the file manager (a recording stand-in, support/file_manager.h), and a
// failed download keeps the earlier copy.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "install_fixture.h"
#include "installer/plugin_download.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

class PluginDownload : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    use_downloads();
    AppEntry plug = app("prism", "Brindlecot Prism Plus");
    plug.windows_download = server_.url("/win/plugin.zip?x=1");
    plug.any_download = server_.url("/any/other.zip");
    AppEntry no_url = app("bare", "Brindlecot Bare");
    set_apps({plug, no_url});
  }
  void TearDown() override {
    // A saved download is revealed from a thread of its own that nobody joins; it reads the
    // environment to start the stand-in, so the environment is put back only once every reveal has
    // been recorded.
    std::size_t saved = 0;
    for (const auto& row : recording_->rows_of(0))
      saved += row.status == static_cast<int>(AppStatus::SavedToDownloads);
    for (int i = 0; i < 500 && reveals() < saved; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(reveals(), saved);
    InstallFixture::TearDown();
  }
  void download(const std::string& id) { run_task(run_download(*context_, id, 2s)); }
  AppTile prism() const { return ui_->app_row(0); }
  // Whether the file was shown in the file manager, waiting a little for the reveal thread's stand-in.
  bool shown(const fs::path& file) const {
    for (int i = 0; i < 200 && !revealed(file); ++i) std::this_thread::sleep_for(10ms);
    return revealed(file);
  }
};

TEST_F(PluginDownload, SavedToDownloadsThenSavedAgainOverTheFirstCopy) {
  server_.route("/win/plugin.zip", HttpResponse{200, "first copy"});
  download("prism");
  EXPECT_EQ(read_file(downloads_ / "plugin.zip"), "first copy");
  EXPECT_FALSE(fs::exists(downloads_ / "plugin.zip.part"));
  EXPECT_EQ(prism().status, static_cast<int>(AppStatus::SavedToDownloads));
  EXPECT_EQ(prism().progress, 0.0f);
  EXPECT_EQ(server_.count("/any/other.zip"), 0u);  // the Windows URL wins
  EXPECT_TRUE(shown(downloads_ / "plugin.zip"));

  const auto rows = recording_->rows_of(0);
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0].status, static_cast<int>(AppStatus::Downloading));
  EXPECT_EQ(rows[rows.size() - 2].status, static_cast<int>(AppStatus::Downloading));
  EXPECT_EQ(rows[rows.size() - 2].progress, 1.0f);

  server_.route("/win/plugin.zip", HttpResponse{200, "second"});
  download("prism");
  EXPECT_EQ(read_file(downloads_ / "plugin.zip"), "second");
  EXPECT_EQ(prism().status, static_cast<int>(AppStatus::SavedToDownloads));
}

TEST_F(PluginDownload, AFailedDownloadAgainKeepsTheEarlierCopy) {
  server_.route("/win/plugin.zip", HttpResponse{200, "the good copy"});
  download("prism");
  ASSERT_EQ(read_file(downloads_ / "plugin.zip"), "the good copy");

  struct Case {
    HttpResponse response;
    std::string starts;
  } cases[] = {
      {HttpResponse{200, "half of a ne", {{"Content-Length", "5000"}, {"Connection", "close"}}},
       "download interrupted: "},
      {HttpResponse{200, "stalls", {{"Content-Length", "5000"}}}, "download interrupted: "},
      {HttpResponse{503, "busy"}, "download failed: HTTP status server error (503 Service Unavailable)"},
  };
  for (const Case& c : cases) {
    server_.route("/win/plugin.zip", c.response);
    download("prism");
    EXPECT_EQ(read_file(downloads_ / "plugin.zip"), "the good copy") << c.starts;
    EXPECT_FALSE(fs::exists(downloads_ / "plugin.zip.part"));
    EXPECT_EQ(prism().status, static_cast<int>(AppStatus::Plugin));
    EXPECT_EQ(prism().progress, 0.0f);
    EXPECT_EQ(prism().message.rfind(c.starts, 0), 0u) << prism().message;
    EXPECT_TRUE(LogCapture::get().text().find("ERROR BrindlecotHub: download of prism failed: " + c.starts) !=
                std::string::npos);
  }
}

TEST_F(PluginDownload, ALargeBodyServedFromDiskArrivesWholeWithRisingProgress) {
  std::string body(3 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 2654435761u >> 24);
  std::ofstream(home_ / "served.bin", std::ios::binary) << body;
  HttpResponse from_disk;
  from_disk.body_file = (home_ / "served.bin").string();
  server_.route("/win/plugin.zip", from_disk);
  download("prism");
  EXPECT_EQ(read_file(downloads_ / "plugin.zip"), body);
  const auto rows = recording_->rows_of(0);
  ASSERT_GE(rows.size(), 5u);
  for (std::size_t i = 1; i + 1 < rows.size(); ++i) EXPECT_GE(rows[i].progress, rows[i - 1].progress);
  EXPECT_GT(rows[rows.size() / 2].progress, 0.0f);
  EXPECT_LT(rows[1].progress, 1.0f);
}

TEST_F(PluginDownload, A404CreatesNoFile) {
  download("prism");
  EXPECT_EQ(prism().status, static_cast<int>(AppStatus::Plugin));
  EXPECT_EQ(prism().message.rfind("download failed: HTTP status client error (404 Not Found)", 0), 0u);
  EXPECT_TRUE(fs::is_empty(downloads_));
}

TEST_F(PluginDownload, WithoutADeclaredLengthTheCardShowsZeroUntilTheWholeBodyArrived) {
  HttpResponse chunked{200, std::string(50000, 'p')};
  chunked.chunked = true;
  server_.route("/win/plugin.zip", chunked);
  download("prism");
  EXPECT_EQ(read_file(downloads_ / "plugin.zip").size(), 50000u);
  const auto rows = recording_->rows_of(0);
  ASSERT_GE(rows.size(), 3u);
  for (std::size_t i = 0; i + 2 < rows.size(); ++i) EXPECT_EQ(rows[i].progress, 0.0f);
  EXPECT_EQ(rows[rows.size() - 2].progress, 1.0f);
}

TEST_F(PluginDownload, NamesAndFolders) {
  EXPECT_EQ(downloads_path("https://x.example/dl/"), downloads_ / "download.bin");
  EXPECT_EQ(downloads_path("https://x.example/dl/plugin.zip?x=1#y"), downloads_ / "plugin.zip");
  // Without a Downloads folder the file goes to the Hub's private temporary folder.
  fs::remove_all(downloads_);
  EXPECT_EQ(downloads_path("https://x.example/p.zip"), hub_temp_dir() / "p.zip");
  server_.route("/win/plugin.zip", HttpResponse{200, "into temp"});
  download("prism");
  EXPECT_EQ(read_file(hub_temp_dir() / "plugin.zip"), "into temp");
}

TEST_F(PluginDownload, UnknownIdsAndEntriesWithoutAUrlDoNothing) {
  const std::size_t changes = recording_->history.size();
  download("nope");
  download("bare");
  EXPECT_EQ(recording_->history.size(), changes);
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace hub::test
