// run_download against a local HTTP server: the plug-in lands in the Downloads folder through a
// temporary file of its own, is revealed through the file manager (a recording stand-in,
// support/file_manager.h), and a failed download keeps the earlier copy.

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "install_fixture.h"
#include "installer/plugin_download.h"
#include "platform/environment.h"
#include "platform/listing.h"
#include "platform/platform.h"
#include "shell/shell_helpers.h"
#include "support/tls_test_server.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

// Fixture for the download tests: the `prism` entry points at this fixture's local server, and
// `bare` has no download URL at all.
class PluginDownload : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    use_downloads();
    AppEntry plug = app("prism", "Brindlecot Prism Plus");
    // The query stays on the URL, but the route below is registered without it, so the server
    // matches on the path alone. The saved file is still named plugin.zip.
    plug.windows_download = server_.url("/win/plugin.zip?x=1");
    // The any-platform URL is set but never routed; the first test checks that it is never
    // requested because the Windows URL takes precedence.
    plug.any_download = server_.url("/any/other.zip");
    // An entry with no download URL. UnknownIdsAndEntriesWithoutAUrlDoNothing uses it to check
    // that such an entry changes nothing.
    AppEntry no_url = app("bare", "Brindlecot Bare");
    set_apps({plug, no_url});
  }
  // Checks that each SavedToDownloads row in the recording was matched by one reveal before the
  // base fixture restores the environment.
  void TearDown() override {
    // A saved download is revealed from a thread of its own that nobody joins; it reads the
    // environment to start the stand-in, so the environment is put back only once every reveal has
    // been recorded.
    std::size_t saved = 0;
    // Counts every recorded row whose status is SavedToDownloads. A test that saved twice
    // therefore expects two reveals.
    for (const auto& [index, row] : recording_->history)
      saved += row.status == static_cast<int>(AppStatus::SavedToDownloads);
    // Waits at most 500 × 10 ms = 5 s for the reveal threads to catch up. It stops early once the
    // counts match.
    for (int i = 0; i < 500 && reveals() < saved; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(reveals(), saved);
    InstallFixture::TearDown();
  }
  // Runs one download to completion on the fixture's task context. The last argument limits how
  // long the download waits. The shutdown test passes 600 s instead, so that only the runtime
  // release can end its download.
  void download(const std::string& id) { run_task(run_download(*context_, id, 2s)); }
  // Row 0 is prism in every test, because prism is always listed first when the apps are set.
  AppTile prism() const { return ui_->app_row(0); }
  // Whether the file was shown in the file manager, waiting a little for the reveal thread's stand-in.
  bool shown(const fs::path& file) const {
    // Waits at most 200 × 10 ms = 2 s for the reveal to be recorded. The last check decides the
    // result.
    for (int i = 0; i < 200 && !revealed(file); ++i) std::this_thread::sleep_for(10ms);
    return revealed(file);
  }
};

TEST_F(PluginDownload, SavedToDownloadsThenSavedAgainOverTheFirstCopy) {
  server_.route("/win/plugin.zip", HttpResponse{200, "first copy"});
  download("prism");
  // The temporary .part file must be gone once the file has its final name.
  EXPECT_EQ(read_file(downloads_ / "plugin.zip"), "first copy");
  EXPECT_FALSE(fs::exists(downloads_ / "plugin.zip.part"));
  EXPECT_EQ(prism().status, static_cast<int>(AppStatus::SavedToDownloads));
  // Progress returns to 0 once the row shows it was saved.
  EXPECT_EQ(prism().progress, 0.0f);
  EXPECT_EQ(server_.count("/any/other.zip"), 0u);  // the Windows URL wins
  EXPECT_TRUE(shown(downloads_ / "plugin.zip"));

  const auto rows = recording_->rows_of(0);
  // The recording needs at least four rows: Downloading when the download is marked, progress
  // rows, Downloading at 1.0, and then the SavedToDownloads row last.
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0].status, static_cast<int>(AppStatus::Downloading));
  EXPECT_EQ(rows[rows.size() - 2].status, static_cast<int>(AppStatus::Downloading));
  EXPECT_EQ(rows[rows.size() - 2].progress, 1.0f);

  // A second download of the same entry replaces the first copy in place, with no renamed
  // duplicate.
  server_.route("/win/plugin.zip", HttpResponse{200, "second"});
  download("prism");
  EXPECT_EQ(read_file(downloads_ / "plugin.zip"), "second");
  EXPECT_EQ(prism().status, static_cast<int>(AppStatus::SavedToDownloads));
}

// Each failure mode must leave the earlier saved copy intact and no .part file behind.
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
    // Streaming c.starts labels which case failed.
    EXPECT_EQ(read_file(downloads_ / "plugin.zip"), "the good copy") << c.starts;
    EXPECT_FALSE(fs::exists(downloads_ / "plugin.zip.part"));
    // After a failure the row goes back to its idle Plugin status, not to Failed.
    EXPECT_EQ(prism().status, static_cast<int>(AppStatus::Plugin));
    EXPECT_EQ(prism().progress, 0.0f);
    // rfind with position 0 tests for a prefix. The interrupted message continues with text
    // specific to the cause.
    EXPECT_EQ(prism().message.rfind(c.starts, 0), 0u) << prism().message;
    EXPECT_TRUE(LogCapture::get().text().find("ERROR BrindlecotHub: download of prism failed: " + c.starts) !=
                std::string::npos);
  }
}

TEST_F(PluginDownload, ALargeBodyServedFromDiskArrivesWholeWithRisingProgress) {
  // 3 << 20 is 3,145,728 bytes, enough for many progress updates. Each byte is computed from its
  // index, so a missing or reordered chunk changes the file.
  std::string body(3 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 2654435761u >> 24);
  // Served through body_file, so the server streams the body from disk rather than from memory.
  std::ofstream(home_ / "served.bin", std::ios::binary) << body;
  HttpResponse from_disk;
  from_disk.body_file = (home_ / "served.bin").string();
  server_.route("/win/plugin.zip", from_disk);
  download("prism");
  EXPECT_EQ(read_file(downloads_ / "plugin.zip"), body);
  const auto rows = recording_->rows_of(0);
  ASSERT_GE(rows.size(), 5u);
  // Progress never falls between consecutive rows. The last row is excluded because it is the
  // saved row, with progress reset to 0. With 5 rows, rows 1 to 3 are compared with their
  // predecessors.
  for (std::size_t i = 1; i + 1 < rows.size(); ++i) EXPECT_GE(rows[i].progress, rows[i - 1].progress);
  // A middle row above 0 and row 1 below 1 together show intermediate progress, not a single jump.
  EXPECT_GT(rows[rows.size() / 2].progress, 0.0f);
  EXPECT_LT(rows[1].progress, 1.0f);
}

TEST_F(PluginDownload, A404CreatesNoFile) {
  // No route is registered, so the server answers 404.
  download("prism");
  EXPECT_EQ(prism().status, static_cast<int>(AppStatus::Plugin));
  EXPECT_EQ(prism().message.rfind("download failed: HTTP status client error (404 Not Found)", 0), 0u);
  // An empty Downloads folder means neither the saved file nor a temporary was created.
  EXPECT_TRUE(fs::is_empty(downloads_));
}

TEST_F(PluginDownload, WithoutADeclaredLengthTheCardShowsZeroUntilTheWholeBodyArrived) {
  HttpResponse chunked{200, std::string(50000, 'p')};
  // A chunked response has no Content-Length, so the download cannot compute a fraction.
  chunked.chunked = true;
  server_.route("/win/plugin.zip", chunked);
  download("prism");
  EXPECT_EQ(read_file(downloads_ / "plugin.zip").size(), 50000u);
  const auto rows = recording_->rows_of(0);
  ASSERT_GE(rows.size(), 3u);
  // Every row except the last two stays at 0. Those two are Downloading at 1.0 and the saved row.
  // With 3 rows, only row 0 is checked.
  for (std::size_t i = 0; i + 2 < rows.size(); ++i) EXPECT_EQ(rows[i].progress, 0.0f);
  EXPECT_EQ(rows[rows.size() - 2].progress, 1.0f);
}

TEST_F(PluginDownload, NamesAndFolders) {
  // A URL path ending in a slash has no file name, so the download is saved as download.bin.
  EXPECT_EQ(downloads_path("https://x.example/dl/").value(), downloads_ / "download.bin");
  // Both the query and the fragment are dropped from the saved name.
  EXPECT_EQ(downloads_path("https://x.example/dl/plugin.zip?x=1#y").value(), downloads_ / "plugin.zip");
  // Without a Downloads folder the file goes to the Hub's private temporary folder.
  fs::remove_all(downloads_);
  EXPECT_EQ(downloads_path("https://x.example/p.zip").value(), hub_temp_dir().value() / "p.zip");
  server_.route("/win/plugin.zip", HttpResponse{200, "into temp"});
  download("prism");
  EXPECT_EQ(read_file(hub_temp_dir().value() / "plugin.zip"), "into temp");
}

TEST_F(PluginDownload, ADotFileNameIsSavedUnderAVisibleNameThatReplacesNoDotFile) {
  // Downloads is the home folder itself, where ".bashrc" and friends live.
  downloads_folder_.reset();
  // Downloads now resolves to the home folder itself.
  downloads_folder_.emplace(UserFolder::downloads, home_);
  std::ofstream(home_ / ".bashrc") << "the user's own";
  struct Case {
    std::string url_path;
    std::string saved;
  } cases[] = {
      {"/plugins/.bashrc", "bashrc"},
      {"/plugins/..profile", "profile"},
      {"/plugins/.bashrc?x=1", "bashrc"},
      {"/plugins/...", "download.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url_path);
    const std::string url = server_.url(c.url_path);
    EXPECT_EQ(downloads_path(url).value(), home_ / c.saved);
    AppEntry plug = app("prism", "Brindlecot Prism Plus");
    plug.windows_download = url;
    set_apps({plug});
    // Routes are keyed by path, so the query is cut off before registering.
    server_.route(c.url_path.substr(0, c.url_path.find('?')), HttpResponse{200, "served " + c.saved});
    download("prism");
    EXPECT_EQ(prism().status, static_cast<int>(AppStatus::SavedToDownloads)) << prism().message;
    EXPECT_EQ(read_file(home_ / c.saved), "served " + c.saved);
  }
  // The user's dot file is untouched, and no ".profile" was ever created.
  EXPECT_EQ(read_file(home_ / ".bashrc"), "the user's own");
  EXPECT_FALSE(fs::exists(home_ / ".profile"));
}

TEST_F(PluginDownload, ADoubleClickStartsOneDownload) {
  // The 300 ms delay keeps the first request in flight while the second task starts.
  server_.route("/win/plugin.zip", HttpResponse{.body = "only once", .delay = 300ms});
  auto twice = [](TaskContext ctx) -> asio::awaitable<void> {
    // Both coroutines are created first. The first is spawned on the runtime and the second is
    // awaited here, so the two overlap.
    auto first = run_download(ctx, "prism", 2s);
    auto second = run_download(ctx, "prism", 2s);
    ctx.runtime->spawn(std::move(first));
    co_await std::move(second);
  };
  run_task(twice(*context_));
  // Whichever of the two ran, the row ends saved once; the other left no trace.
  serve_until([&] { return prism().status == static_cast<int>(AppStatus::SavedToDownloads); });
  // The pause plus run_pending flushes any row updates posted late by the losing task, so they
  // would show up in the checks below.
  std::this_thread::sleep_for(100ms);
  posts().run_pending();
  // Exactly one request means the second task stopped before contacting the server.
  EXPECT_EQ(server_.count("/win/plugin.zip"), 1u);
  EXPECT_EQ(read_file(downloads_ / "plugin.zip"), "only once");
  EXPECT_EQ(prism().status, static_cast<int>(AppStatus::SavedToDownloads)) << prism().message;
  std::size_t marked = 0;
  for (const AppTile& row : recording_->rows_of(0)) {
    // No row ever returned to Plugin, so neither task reported a failure or refusal.
    EXPECT_NE(row.status, static_cast<int>(AppStatus::Plugin)) << row.message;
    // One task contributes two such rows: the initial mark, and 0.0 once the file exists. A second
    // task would push the count above 2.
    marked += row.status == static_cast<int>(AppStatus::Downloading) && row.progress == 0.0f;
  }
  EXPECT_LE(marked, 2u);  // one task: marked, then 0.0 once the file exists
}

TEST_F(PluginDownload, TwoPluginsSavingToOneFileNameDoNotMix) {
  AppEntry first = app("prism", "Brindlecot Prism Plus");
  first.windows_download = server_.url("/a/plugin.zip");
  AppEntry second = app("quartz", "Brindlecot Quartz");
  second.any_download = server_.url("/b/plugin.zip");
  set_apps({first, second});
  const std::string a(100000, 'A');
  const std::string b(500000, 'B');
  // The 500 ms delay keeps prism's save in progress while quartz asks for the same file name.
  server_.route("/a/plugin.zip", HttpResponse{.body = a, .delay = 500ms});
  server_.route("/b/plugin.zip", HttpResponse{.body = b});

  auto both = [](TaskContext ctx, HttpTestServer& server) -> asio::awaitable<void> {
    auto saving = run_download(ctx, "prism", 2s);
    auto later = run_download(ctx, "quartz", 2s);
    ctx.runtime->spawn(std::move(saving));
    // The second starts while the first is saving.
    for (int i = 0; i < 200 && server.count("/a/plugin.zip") == 0; ++i) {
      asio::steady_timer pause(co_await asio::this_coro::executor, 5ms);
      co_await pause.async_wait(asio::use_awaitable);
    }
    co_await std::move(later);
  };
  run_task(both(*context_, server_));
  serve_until([&] { return prism().status == static_cast<int>(AppStatus::SavedToDownloads); });
  EXPECT_EQ(prism().status, static_cast<int>(AppStatus::SavedToDownloads)) << prism().message;
  // EXPECT_TRUE on == keeps a failure from printing the 100,000-character strings.
  EXPECT_TRUE(read_file(downloads_ / "plugin.zip") == a);
  // The second says why it saved nothing, and asked for nothing.
  const AppTile refused = ui_->app_row(1);
  EXPECT_EQ(refused.status, static_cast<int>(AppStatus::Plugin));
  EXPECT_EQ(refused.message, "download refused: another download is saving plugin.zip");
  EXPECT_EQ(refused.progress, 0.0f);
  // Zero requests means the refusal happened before any network traffic.
  EXPECT_EQ(server_.count("/b/plugin.zip"), 0u);
  EXPECT_TRUE(LogCapture::get().has_line("ERROR", "BrindlecotHub",
                                         "download of quartz failed: download refused: another download "
                                         "is saving plugin.zip"));

  // Once the first has finished, the second may save over it.
  download("quartz");
  EXPECT_EQ(ui_->app_row(1).status, static_cast<int>(AppStatus::SavedToDownloads)) << ui_->app_row(1).message;
  EXPECT_TRUE(read_file(downloads_ / "plugin.zip") == b);
}

// One saved name equals the other's name plus ".part". Neither download may delete, overwrite or
// reuse the other's file.
TEST_F(PluginDownload, APlugInNamedLikeAnotherOnesFileWithASuffixNeverTouchesThatFile) {
  AppEntry zip = app("prism", "Brindlecot Prism Plus");
  zip.windows_download = server_.url("/a/x.zip");
  AppEntry part = app("quartz", "Brindlecot Quartz");
  part.windows_download = server_.url("/b/x.zip.part");
  set_apps({zip, part});
  const std::string a(200000, 'A');
  const std::string b(300000, 'B');
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(ui_->app_row(0).status, static_cast<int>(AppStatus::SavedToDownloads))
        << ui_->app_row(0).message;
    EXPECT_EQ(ui_->app_row(1).status, static_cast<int>(AppStatus::SavedToDownloads))
        << ui_->app_row(1).message;
    EXPECT_TRUE(read_file(downloads_ / "x.zip") == a);
    EXPECT_TRUE(read_file(downloads_ / "x.zip.part") == b);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(downloads_)) names.insert(e.path().filename().string());
    // Exactly these two names: no temporary of either download remains.
    EXPECT_EQ(names, (std::set<std::string>{"x.zip", "x.zip.part"}));
  };

  // One after the other, each saved file outlives the other plug-in's next download.
  server_.route("/a/x.zip", HttpResponse{200, a});
  server_.route("/b/x.zip.part", HttpResponse{200, b});
  // Prism, then quartz, then prism again: each later download must leave the other plug-in's saved
  // file in place.
  download("prism");
  download("quartz");
  download("prism");
  check("one after the other");

  // At once, each still writing while the other starts.
  fs::remove(downloads_ / "x.zip");
  fs::remove(downloads_ / "x.zip.part");
  server_.route("/a/x.zip", HttpResponse{.body = a, .delay = 300ms});
  server_.route("/b/x.zip.part", HttpResponse{.body = b, .delay = 300ms});
  auto both = [](TaskContext ctx) -> asio::awaitable<void> {
    auto first = run_download(ctx, "prism", 2s);
    auto second = run_download(ctx, "quartz", 2s);
    ctx.runtime->spawn(std::move(first));
    co_await std::move(second);
  };
  run_task(both(*context_));
  serve_until([&] { return ui_->app_row(0).status == static_cast<int>(AppStatus::SavedToDownloads); });
  check("at once");
}

TEST_F(PluginDownload, TheLongestFileNamesTheFileSystemTakesAreSaved) {
  if (platform::longest_file_name(downloads_) < 255) GTEST_SKIP() << "the file system takes shorter names";
  // With 255 characters the saved name fills the limit and leaves no room for any suffix, yet the
  // download must still succeed.
  for (const std::size_t length : {std::size_t{251}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    // The name is length − 4 'n' characters plus ".zip". For 255, that is 251 n's plus ".zip".
    const std::string name = std::string(length - 4, 'n') + ".zip";
    AppEntry plug = app("prism", "Brindlecot Prism Plus");
    plug.windows_download = server_.url("/long/" + name);
    set_apps({plug});
    server_.route("/long/" + name, HttpResponse{200, "long " + name});
    download("prism");
    EXPECT_EQ(prism().status, static_cast<int>(AppStatus::SavedToDownloads)) << prism().message;
    EXPECT_EQ(read_file(downloads_ / name), "long " + name);
  }
}

// The whole body arrived, but the temporary file cannot take the saved name: a folder has it, or the
// name is longer than the file system takes. The row and the log give the rename's own cause, the
// system's text for that very rename, and nothing of the download is left beside the saved name.
TEST_F(PluginDownload, ASavedNameThatCannotBeTakenReportsTheRenamesOwnCause) {
  const std::size_t longest = platform::longest_file_name(downloads_);
  struct Case {
    std::string name;
    bool folder;  // a folder stands at the saved name, holding a file of the user's
  } cases[] = {{"x.zip", true}, {std::string(longest + 1 - 4, 'n') + ".zip", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    const fs::path saved = downloads_ / platform::path_from_utf8(c.name);
    if (c.folder) {
      fs::create_directory(saved);
      std::ofstream(saved / "kept.txt") << "the user's";
    }
    // What the system says when a file is renamed onto that name.
    const fs::path probe = home_ / "probe";
    // A rename of a real file onto the saved name yields the system's own error text for this
    // case, so the expected message can be compared exactly.
    std::ofstream(probe) << "probe";
    const Result<void> probe_rename = platform::rename_entry(probe, saved);
    ASSERT_FALSE(probe_rename);
    // The failed rename leaves the probe where it was, so it is removed here.
    fs::remove(probe);
    const std::string expected = "cannot create file: " + probe_rename.error();

    AppEntry plug = app("prism", "Brindlecot Prism Plus");
    plug.windows_download = server_.url("/save/" + c.name);
    set_apps({plug});
    server_.route("/save/" + c.name, HttpResponse{200, std::string(20000, 'b')});
    download("prism");
    EXPECT_EQ(prism().status, static_cast<int>(AppStatus::Plugin));
    // The row shows the shortened form of the message, while the log line below carries it whole.
    EXPECT_EQ(prism().message, short_error_text(expected));
    EXPECT_TRUE(LogCapture::get().has_line("ERROR", "BrindlecotHub", "download of prism failed: " + expected))
        << LogCapture::get().text();
    std::set<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(downloads_))
      left.insert(platform::path_utf8(e.path().filename()));
    // Only the user's folder may remain in the folder case, and nothing at all in the long-name
    // case.
    EXPECT_EQ(left, (c.folder ? std::set<std::string>{c.name} : std::set<std::string>{}));
    if (c.folder) {
      EXPECT_EQ(read_file(saved / "kept.txt"), "the user's");
      // Removes the folder so the next case starts from an empty Downloads folder.
      fs::remove_all(saved);
    }
  }
}

// The Hub shutting down (SIGTERM, the window closed) during a download releases the task runtime, which
// ends the download at its wait for the network: its temporary goes with it; the earlier copy stays.
TEST_F(PluginDownload, ShuttingDownDuringADownloadRemovesItsTemporary) {
  server_.route("/win/plugin.zip", HttpResponse{200, "the good copy"});
  download("prism");
  ASSERT_EQ(read_file(downloads_ / "plugin.zip"), "the good copy");

  // Half of the body, then nothing more for as long as the test runs.
  server_.route("/win/plugin.zip", HttpResponse{200, std::string(1000, 'h'), {{"Content-Length", "5000"}}});
  // The 600 s limit cannot expire during the test, so only the release below can end the download.
  // ended reports whether the spawned task has finished.
  const auto ended = core_->spawn(run_download(*context_, "prism", 600s));
  auto temporaries = [&] {
    std::vector<fs::path> found;
    for (const fs::directory_entry& e : fs::directory_iterator(downloads_))
      if (is_download_temporary(platform::path_utf8(e.path().filename()))) found.push_back(e.path());
    return found;
  };
  // Exactly one temporary holding 1000 bytes means the partial body has been written and the
  // download is now waiting.
  ASSERT_TRUE(serve_until([&] {
    const std::vector<fs::path> now = temporaries();
    return now.size() == 1 && fs::file_size(now[0]) == 1000;
  }));
  // The download must still be running when the runtime is released; otherwise the check after the
  // release would prove nothing.
  ASSERT_FALSE(*ended);

  core_->runtime().release();
  // The release returns only after the download's temporary is removed.
  EXPECT_EQ(temporaries(), std::vector<fs::path>{});
  EXPECT_EQ(read_file(downloads_ / "plugin.zip"), "the good copy");
}

TEST_F(PluginDownload, DownloadsRefuseARedirectFromHttpsToPlainHttp) {
  TestCertificate cert;
  ASSERT_TRUE(cert.ok());
  const std::string plain = server_.url("/plain/file.zip");
  // Each name maps to a raw HTTP reply. down.zip redirects to the plain-HTTP server, and
  // plugin.zip answers directly.
  TlsFileServer tls(
      cert, {{"down.zip", "HTTP/1.0 302 Found\r\nLocation: " + plain + "\r\nContent-Length: 0\r\n\r\n"},
             {"plugin.zip", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nover tls\n"}});
  if (tls.port() == 0) GTEST_SKIP() << "no local TLS server (openssl s_server)";
  const TrustedCertificate trusted(cert);
  ASSERT_TRUE(trusted.ok());
  server_.route("/plain/file.zip", HttpResponse{200, "plain"});
  // The plain server redirects quartz up to the TLS server, the opposite direction from the prism
  // case.
  server_.route("/up/plugin.zip", HttpResponse{302, "", {{"Location", tls.url("plugin.zip")}}});

  AppEntry down = app("prism", "Brindlecot Prism Plus");
  down.windows_download = tls.url("down.zip");
  AppEntry up = app("quartz", "Brindlecot Quartz");
  up.windows_download = server_.url("/up/plugin.zip");
  set_apps({down, up, app("anvil", "Brindlecot Anvil")});
  ReleaseInfo release;
  release.version = "2.4.0";
  release.url = tls.url("down.zip");
  // The signature covers the plain body. If the redirect were followed, the content would verify,
  // so only the refusal can make the install fail.
  release.ed_signature = sign("plain");
  context_->releases->insert("anvil", release);

  const std::string refused = "download failed: error sending request for url (" + tls.url("down.zip") +
                              "): redirect from https to http refused";
  download("prism");
  EXPECT_EQ(prism().status, static_cast<int>(AppStatus::Plugin));
  EXPECT_EQ(prism().message, short_error_text(refused));
  EXPECT_TRUE(LogCapture::get().has_line("ERROR", "BrindlecotHub", "download of prism failed: " + refused));
  // The installer's download hits the same refusal and reports it with the same text.
  run_task(run_install(*context_, "anvil", env_));
  EXPECT_EQ(ui_->app_row(2).status, static_cast<int>(AppStatus::Failed));
  EXPECT_EQ(ui_->app_row(2).message, short_error_text(refused));
  // Zero requests to the plain route means neither the plug-in download nor the install followed
  // the redirect.
  EXPECT_EQ(server_.count("/plain/file.zip"), 0u);
  EXPECT_FALSE(fs::exists(downloads_ / "down.zip"));

  // From plain http up to https stays allowed.
  download("quartz");
  EXPECT_EQ(ui_->app_row(1).status, static_cast<int>(AppStatus::SavedToDownloads)) << ui_->app_row(1).message;
  EXPECT_EQ(read_file(downloads_ / "plugin.zip"), "over tls\n");
}

TEST_F(PluginDownload, UnknownIdsAndEntriesWithoutAUrlDoNothing) {
  // The recording length before the calls; any row change would increase it.
  const std::size_t changes = recording_->history.size();
  download("nope");
  download("bare");
  EXPECT_EQ(recording_->history.size(), changes);
  // An empty request list shows neither entry reached the server.
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace hub::test
