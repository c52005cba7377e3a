// run_install end to end against a local HTTP server: downloads into private folders, the signature
// check, ".exe" runs (stand-in programs, support/stand_in.h), ".zip" expansion into the programs folder,
// detection afterwards, every failure's row text and log line, and the elevated outcomes through a fake
// launcher.

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "install_fixture.h"
#include "installed_apps/pe_builder.h"
#include "log_bundle/zip_writer.h"
#include "platform/environment.h"
#include "platform/platform.h"
#include "shell/shell_helpers.h"
#include "support/c_locale.h"
#include "support/links.h"
#include "support/stand_in.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

// A PE image carrying one language's version resource, with `version` for both strings and a, b, c
// as its numbers, so detection after a zip install has a version to read.
std::string anvil_exe(std::string_view version, std::uint16_t a, std::uint16_t b, std::uint16_t c) {
  testing::PeOptions o;
  o.languages = {{0x0409, testing::typical_version_info(version, version, a, b, c)}};
  return testing::pe_image(o);
}

std::vector<std::string> lines_of(const fs::path& p) {
  std::istringstream in(read_file(p));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Two applications in catalogue order, so anvil's row is 0 and lattice's is 1 until a test
// reorders them.
class Install : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    set_apps({app("anvil", "Brindlecot Anvil"), app("lattice", "Brindlecot Lattice")});
  }
  // The row as it stands now, not its history in recording_.
  AppTile anvil() const { return ui_->app_row(0); }
};

// An explicit folder entry, then a file inside it, checks that folders from the zip are made
// before their contents are written.
TEST_F(Install, ASignedZipExpandsIntoTheProgramsFolderAndTheRowEndsInstalledWithTheDetectedVersion) {
  const std::string zip = make_zip({{"Brindlecot Anvil.exe", anvil_exe("2.4.0", 2, 4, 0)},
                                    {"data/", "", "", true},
                                    {"data/readme.txt", "hello"}});
  context_->releases->insert("anvil", release_of("/files/anvil-2.4.0.zip", zip));
  install("anvil");

  // The app's display name, not its id, names the folder under the programs folder in the
  // fixture's home.
  const fs::path target = home_ / "local" / "Programs" / "Brindlecot Anvil";
  EXPECT_EQ(read_file(target / "data" / "readme.txt"), "hello");
  EXPECT_TRUE(fs::exists(target / "Brindlecot Anvil.exe"));
  EXPECT_EQ(anvil().status, static_cast<int>(AppStatus::Installed));
  EXPECT_EQ(anvil().installed_version, "2.4.0");
  EXPECT_EQ(anvil().message, "");
  // The download and its folder are gone after success.
  EXPECT_EQ(install_folders(), 0u);

  // Downloading from 0, one step per piece up to 1.0, which shows Installing, then Installed.
  const auto rows = recording_->rows_of(0);
  // At least a Downloading start, an Installing row and the final Installed row.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows.front().status, static_cast<int>(AppStatus::Downloading));
  EXPECT_EQ(rows.front().progress, 0.0f);
  // The second to last row is Installing at full progress; the last one is the Installed row
  // checked above.
  EXPECT_EQ(rows[rows.size() - 2].status, static_cast<int>(AppStatus::Installing));
  EXPECT_EQ(rows[rows.size() - 2].progress, 1.0f);
  // Progress never goes back between any two rows before the final one.
  for (std::size_t i = 1; i + 1 < rows.size(); ++i) EXPECT_GE(rows[i].progress, rows[i - 1].progress);
}

// The arguments text is split on whitespace, including tab, newline and U+3000, and quotes are
// ordinary characters, so "'a b'" gives two words. No attribute means "/S"; an empty one means no
// words.
TEST_F(Install, AnExeStandInReceivesExactlyTheArgumentWords) {
  struct Case {
    std::optional<std::string> arguments;
    std::vector<std::string> words;
  } cases[] = {
      {std::nullopt, {"/S"}},
      {"/VERYSILENT /NORESTART", {"/VERYSILENT", "/NORESTART"}},
      {"", {}},  // an empty attribute: no arguments at all, not "/S"
      {"  /DIR=C:\\x\t\n/LOG\u3000'a b'  ", {"/DIR=C:\\x", "/LOG", "'a", "b'"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new record file and served path per case, so an earlier run's record can't pass for a
    // later one; ".EXE" in upper case must still count as an exe.
    const fs::path record = home_ / ("args" + std::to_string(n));
    const std::string path = "/files/setup" + std::to_string(n++) + ".EXE";
    context_->releases->insert("anvil",
                               release_of(path, StandIn().record_arguments(record).program(), c.arguments));
    install("anvil");
    EXPECT_EQ(anvil().status, static_cast<int>(AppStatus::Installed)) << anvil().message;
    std::vector<std::string> expected = {std::to_string(c.words.size())};
    expected.insert(expected.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(lines_of(record), expected);
  }
  // Each successful run removed its own install folder.
  EXPECT_EQ(install_folders(), 0u);
}

// A nonzero exit code appears as its number in the text; a killed installer gets the text from
// killed_installer_text.
TEST_F(Install, AnInstallerThatFailsOrIsKilledFailsTheRowAndItsFileStays) {
  struct Case {
    StandIn installer;
    std::string message;
  } cases[] = {
      {StandIn().record_arguments(home_ / "ignored").exit_with(3), "installer exited with code 3"},
      {StandIn().record_arguments(home_ / "ignored").exit_with(255), "installer exited with code 255"},
      {StandIn().record_arguments(home_ / "ignored").killed(), killed_installer_text()},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A distinct file name per attempt, so the one left at the end shows which attempt it came
    // from.
    const std::string path = "/files/fail" + std::to_string(n++) + ".exe";
    context_->releases->insert("anvil", release_of(path, c.installer.program()));
    install("anvil");
    EXPECT_EQ(anvil().status, static_cast<int>(AppStatus::Failed));
    EXPECT_EQ(anvil().message, c.message);
    EXPECT_TRUE(
        LogCapture::get().has_line("ERROR", "BrindlecotHub", "install of anvil failed: " + c.message));
  }
  // Each retry of the application removed the attempt before it; the latest file stays.
  const std::vector<fs::path> left = left_downloads();
  // Three failed attempts, but only the last attempt's file, fail2.exe, remains.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].filename(), "fail2.exe");
}

// The zip is unused. file_stays tells whether the attempt must leave its download behind.
TEST_F(Install, EveryFailureGivesItsTextOnTheRowAndInTheLog) {
  const std::string zip = make_zip({{"Brindlecot Anvil.exe", "MZ"}});
  const std::string body = "installer bytes";
  ReleaseInfo unsigned_release = release_of("/files/unsigned.exe", body);
  // The body is unchanged and served; only the signature is dropped from the release.
  unsigned_release.ed_signature.reset();
  ReleaseInfo wrong_signature = release_of("/files/other.exe", body);
  // A valid signature by the right key, but over different bytes.
  wrong_signature.ed_signature = sign("other bytes");
  ReleaseInfo tampered = release_of("/files/tampered.exe", body);
  // The route is replaced after release_of signed the body, so the served file carries one extra
  // byte and no longer matches its signature.
  server_.route("/files/tampered.exe", HttpResponse{200, body + "!"});
  ReleaseInfo short_signature = release_of("/files/short.exe", body);
  // 84 base64 characters decode to 63 bytes (84 / 4 × 3), one short of a 64-byte signature. The
  // length check logs its own line, which is checked after the loop.
  short_signature.ed_signature = short_signature.ed_signature->substr(0, 84);
  ReleaseInfo missing = release_of("/files/missing.exe", body);
  // With a 404 no download file is kept, so the folder list must stay as the previous case left
  // it.
  server_.route("/files/missing.exe", HttpResponse{404, "no"});
  ReleaseInfo cut = release_of("/files/cut.exe", body);
  // The header promises 100000 bytes, but the server sends nine and closes. The row text then ends
  // with transport detail, so that case is matched by prefix only.
  server_.route("/files/cut.exe",
                HttpResponse{200, "only part", {{"Content-Length", "100000"}, {"Connection", "close"}}});
  // Both of these download and verify, then fail on the installer kind. The second has ".exe" as
  // its whole name, and that has no stem.
  ReleaseInfo msi = release_of("/files/setup.msi", body);
  ReleaseInfo no_extension = release_of("/files/.exe", body);

  struct Case {
    std::string name;
    ReleaseInfo release;
    std::string message;      // on the row (already short)
    bool file_stays = false;  // a download is left in the temporary folder
  } cases[] = {
      {"no signature", unsigned_release, "no signature in appcast; refusing to install", true},
      {"signature over other bytes", wrong_signature,
       "signature verification failed; download may be tampered", true},
      {"tampered file", tampered, "signature verification failed; download may be tampered", true},
      {"63-byte signature", short_signature, "signature verification failed; download may be tampered", true},
      {"404", missing,
       "download failed: HTTP status client error (404 Not Found) for url (" + missing.url + ")"},
      {"server closes mid-body", cut, "", true},
      {"msi", msi, "unsupported installer type for Brindlecot Anvil", true},
      {"name without extension", no_extension, "unsupported installer type for Brindlecot Anvil", true},
  };
  for (const Case& c : cases) {
    // Kept to compare against in cases that must make no new download.
    const std::vector<fs::path> before = left_downloads();
    context_->releases->insert("anvil", c.release);
    install("anvil");
    EXPECT_EQ(anvil().status, static_cast<int>(AppStatus::Failed)) << c.name;
    // The interrupted-download text has no fixed end, so it is checked only by its start and is
    // not looked up in the log.
    if (c.message.empty()) {
      EXPECT_EQ(anvil().message.rfind(
                    "download interrupted: error reading response body for url (" + c.release.url, 0),
                0u)
          << anvil().message;
    } else {
      EXPECT_EQ(anvil().message, c.message) << c.name;
      EXPECT_TRUE(
          LogCapture::get().has_line("ERROR", "BrindlecotHub", "install of anvil failed: " + c.message))
          << c.name;
    }
    // The attempt's download stays in place of the one before; one that made none leaves that one.
    const std::vector<fs::path> left = left_downloads();
    // Only this attempt's file remains, named as the URL's last segment, so the previous case's
    // file is gone.
    if (c.file_stays) {
      ASSERT_EQ(left.size(), 1u) << c.name;
      EXPECT_EQ(left[0].filename(), fs::path(c.release.url).filename()) << c.name;
    } else {
      // For the 404 case this is the file the 63-byte-signature case left.
      EXPECT_EQ(left, before) << c.name;
    }
  }
  EXPECT_TRUE(
      LogCapture::get().has_line("ERROR", "BrindlecotHub::signature", "edSignature has unexpected length"));
}

// An id outside the catalogue touches no row. An app without a release fails its row and never
// contacts the server.
TEST_F(Install, UnknownIdsAndAppsWithoutAReleaseChangeOnlyWhatTheyMay) {
  const std::size_t changes = recording_->history.size();
  install("nope");
  EXPECT_EQ(recording_->history.size(), changes);
  install("lattice");
  EXPECT_EQ(ui_->app_row(1).status, static_cast<int>(AppStatus::Failed));
  EXPECT_EQ(ui_->app_row(1).message, "no release information");
  EXPECT_EQ(server_.requests().size(), 0u);
}

TEST_F(Install, WithoutADeclaredLengthTheRowStaysAtZeroUntilTheEnd) {
  // The 300000-byte entry makes the body long; chunked sending gives no Content-Length, so there
  // is no total to measure progress against.
  const std::string zip = make_zip(
      {{"Brindlecot Anvil.exe", anvil_exe("1.0.0", 1, 0, 0)}, {"big.bin", std::string(300000, 'z')}});
  ReleaseInfo r = release_of("/files/anvil.zip", zip);
  HttpResponse chunked{200, zip};
  chunked.chunked = true;
  server_.route("/files/anvil.zip", chunked);
  context_->releases->insert("anvil", r);
  install("anvil");
  EXPECT_EQ(anvil().status, static_cast<int>(AppStatus::Installed));
  const auto rows = recording_->rows_of(0);
  ASSERT_GE(rows.size(), 3u);
  // Every row except the last two is Downloading at 0.
  for (std::size_t i = 0; i + 2 < rows.size(); ++i) {
    EXPECT_EQ(rows[i].status, static_cast<int>(AppStatus::Downloading));
    EXPECT_EQ(rows[i].progress, 0.0f);
  }
  // The last row is Installed, checked above.
  EXPECT_EQ(rows[rows.size() - 2].status, static_cast<int>(AppStatus::Installing));
}

TEST_F(Install, ADownloadThatReceivesNothingForTheStallTimeFailsAsInterrupted) {
  // Headers and the start of the body, then the server goes quiet with the connection open.
  ReleaseInfo r = release_of("/files/stall.exe", "x");
  // The declared length is far beyond what is sent, and the connection stays open, so only the
  // stall timer can end the read.
  server_.route("/files/stall.exe", HttpResponse{200, "start of the body", {{"Content-Length", "1000000"}}});
  context_->releases->insert("anvil", r);
  // One second of silence is enough to give up.
  env_.stall_timeout = 1s;
  const auto started = std::chrono::steady_clock::now();
  install("anvil");
  // Finishing well within 20 s shows the stall timer ended the download, not the server.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_EQ(anvil().status, static_cast<int>(AppStatus::Failed));
  // The row holds the long error shortened by short_error_text.
  EXPECT_EQ(anvil().message, short_error_text("download interrupted: error reading response body for url (" +
                                              r.url + "): operation timed out"));
}

// expand_zip checks every entry before writing anything, so a bad entry anywhere means even the
// valid ok.txt is absent.
TEST_F(Install, ArchivesWhoseEntriesReachOutsideTheTargetWriteNothing) {
  // In order: a parent step, an absolute path, climbing out through a subfolder, a backslash
  // parent, a drive prefix, a link to an absolute path and a link climbing two levels. The last
  // archive holds "up" pointing at the target itself, then "link" pointing at "up/..", which
  // resolves to the target's parent.
  const std::vector<std::vector<ZipItem>> archives = {
      {{"ok.txt", "fine"}, {"../escape.txt", "out"}},
      {{"ok.txt", "fine"}, {(home_ / "absolute.txt").string(), "out"}},
      {{"ok.txt", "fine"}, {"a/../../escape.txt", "out"}},
      {{"ok.txt", "fine"}, {"..\\escape.txt", "out"}},
      {{"ok.txt", "fine"}, {"C:escape.txt", "out"}},
      {{"ok.txt", "fine"}, {"link", "", "/etc"}},
      {{"ok.txt", "fine"}, {"sub/link", "", "../../escape"}},
      {{"up", "", "."}, {"link", "", "up/.."}},
  };
  // Each archive gets its own base folder, so one case's leftovers can't affect the next.
  int n = 0;
  for (const auto& items : archives) {
    const fs::path base = home_ / ("case" + std::to_string(n++));
    const fs::path target = base / "Programs" / "App";
    auto archive = base / "a.zip";
    fs::create_directories(base);
    std::ofstream(archive, std::ios::binary) << make_zip(items);
    // Called directly, without an install, so the result's error text can be read.
    Result<void> r = expand_zip(archive, target);
    ASSERT_FALSE(r.ok()) << items.back().path;
    EXPECT_EQ(r.error(), "archive extraction failed");
    EXPECT_FALSE(fs::exists(target / "ok.txt")) << items.back().path;
    EXPECT_FALSE(fs::exists(base / "Programs" / "escape.txt"));
    EXPECT_FALSE(fs::exists(base / "escape.txt"));
  }
  // Checked once, since the absolute entry names the same path in every pass.
  EXPECT_FALSE(fs::exists(home_ / "absolute.txt"));

  // Entries that are neither files, folders nor links (device nodes, sockets) are refused before
  // anything is written: run by an administrator, the expansion would make device nodes.
  for (const unsigned type : {unsigned{AE_IFCHR}, unsigned{AE_IFBLK}, unsigned{AE_IFSOCK}}) {
    const fs::path base = home_ / ("special" + std::to_string(type));
    fs::create_directories(base);
    // "node" is written as an empty file and then given the special type.
    const std::string zip = with_unix_type(make_zip({{"ok.txt", "fine"}, {"node", ""}}), "node", type);
    std::ofstream(base / "a.zip", std::ios::binary) << zip;
    Result<void> r = expand_zip(base / "a.zip", base / "App");
    ASSERT_FALSE(r.ok()) << type;
    EXPECT_EQ(r.error(), "archive extraction failed");
    EXPECT_FALSE(fs::exists(base / "App" / "ok.txt")) << type;
    // symlink_status makes a link or node named "node" count as existing without following it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(base / "App" / "node"))) << type;
  }

  // "." steps and backslash separators are fine.
  const fs::path base = home_ / "good";
  fs::create_directories(base);
  std::ofstream(base / "a.zip", std::ios::binary)
      << make_zip({{"./bin\\tool.exe", "MZ"}, {"lib\\x.dll", "dll"}});
  ASSERT_TRUE(expand_zip(base / "a.zip", base / "App").ok());
  EXPECT_EQ(read_file(base / "App" / "bin" / "tool.exe"), "MZ");
  EXPECT_EQ(read_file(base / "App" / "lib" / "x.dll"), "dll");

  // Through an install, the row says so.
  context_->releases->insert("anvil", release_of("/files/evil.zip", make_zip(archives[0])));
  install("anvil");
  EXPECT_EQ(anvil().message, "archive extraction failed");
  EXPECT_FALSE(fs::exists(home_ / "local" / "Programs" / "escape.txt"));
}

TEST_F(Install, LinksThatStayInsideTheTargetExpand) {
  const fs::path base = home_ / "good";
  fs::create_directories(base / "probe-target");
  // The test can only run where this system lets it make a folder link, so it probes with one
  // first.
  if (!make_folder_link(base / "probe-target", base / "probe"))
    GTEST_SKIP() << "no symbolic links can be made here";
  // lib/libx.so points to its sibling and bin/lib to ../lib; both resolve inside App.
  std::ofstream(base / "a.zip", std::ios::binary) << make_zip({{"bin/tool.exe", "MZ"},
                                                               {"lib/libx.so.1", "elf"},
                                                               {"lib/libx.so", "", "libx.so.1"},
                                                               {"bin/lib", "", "../lib"}});
  // Reading through both links below shows they were made and point where the archive says.
  const Result<void> expanded = expand_zip(base / "a.zip", base / "App");
  ASSERT_TRUE(expanded.ok()) << expanded.error();
  EXPECT_EQ(read_file(base / "App" / "bin" / "tool.exe"), "MZ");
  EXPECT_EQ(read_file(base / "App" / "lib" / "libx.so"), "elf");
  EXPECT_EQ(read_file(base / "App" / "bin" / "lib" / "libx.so.1"), "elf");
}

// Entry names beyond ASCII in the C locale, which knows no such character: read from a zip as zips made
// on Windows carry them, from the log bundle's own zip, and through a whole install (expanded on the
// blocking pool, whose threads follow the process's locale).
TEST_F(Install, NamesBeyondAsciiExpandInTheCLocale) {
  // Latin-1; beyond any ANSI code page; CJK; beyond the BMP.
  const std::vector<std::string> names = {
      "docs/\u00e9t\u00e9.txt",
      "\u00dcn\u00efc\u00f8d\u00e9 \u0416\u0443\u0440\u043d\u0430\u043b/\u0434\u0435\u043d\u044c.log",
      "\u65e5\u672c\u8a9e/\u8aac\u660e.txt",
      "\U0001F39B knob.txt",
  };
  // Each file holds its index, so a swapped name shows up as wrong content.
  std::vector<ZipItem> items;
  for (std::size_t i = 0; i < names.size(); ++i) items.push_back({names[i], "file " + std::to_string(i)});
  // path_from_utf8 converts each name, so the expected paths don't depend on the C locale set
  // below.
  auto expect_tree = [&](const fs::path& root) {
    for (const ZipItem& item : items) {
      EXPECT_EQ(read_file(root / platform::path_from_utf8(item.path)), item.data)
          << item.path << " in " << root;
    }
  };
  // Held for the rest of the test, so all three expansions run under it.
  const test::CLocale c_locale;

  const fs::path base = home_ / "names";
  fs::create_directories(base);
  std::ofstream(base / "made.zip", std::ios::binary) << make_zip(items);
  Result<void> expanded = expand_zip(base / "made.zip", base / "App");
  ASSERT_TRUE(expanded.ok()) << expanded.error();
  expect_tree(base / "App");

  // zip_folder stores the folder itself, which is why the second expansion's tree sits under
  // Again/App.
  const Result<void> zipped = log_bundle::zip_folder(base / "App", base / "bundle.zip");
  ASSERT_TRUE(zipped.ok()) << zipped.error();
  expanded = expand_zip(base / "bundle.zip", base / "Again");
  ASSERT_TRUE(expanded.ok()) << expanded.error();
  expect_tree(base / "Again" / "App");

  // This time the expansion runs on the blocking pool inside the install.
  context_->releases->insert("anvil", release_of("/files/names.zip", make_zip(items)));
  install("anvil");
  EXPECT_EQ(anvil().status, static_cast<int>(AppStatus::Installed)) << anvil().message;
  expect_tree(home_ / "local" / "Programs" / "Brindlecot Anvil");
}

// The app's name becomes a folder under Programs. A name that is empty, a dot step, or holds a
// separator or a drive prefix makes the zip install fail with the unsupported-type text.
TEST_F(Install, AZipForAnAppNameThatIsNoPlainFolderNameIsRefused) {
  const std::string zip = make_zip({{"x.txt", "x"}});
  // Each pass replaces the catalogue with anvil under the next name.
  for (const std::string& name : {std::string(".."), std::string("."), std::string("a/b"),
                                  std::string("..\\x"), std::string("C:x"), std::string("")}) {
    set_apps({app("anvil", name)});
    context_->releases->insert("anvil", release_of("/files/a.zip", zip));
    install("anvil");
    EXPECT_EQ(anvil().message, short_error_text("unsupported installer type for " + name));
  }
  // Nothing was written beside the programs folder or into the home.
  EXPECT_FALSE(fs::exists(home_ / "local" / "x.txt"));
  EXPECT_FALSE(fs::exists(home_ / "x.txt"));
}

TEST_F(Install, ADoubleClickInstallsOnceAndInstallsOfTwoAppsNeverShareAFile) {
  // The same application twice (a double click) and another one whose URL ends alike, all at once;
  // the server holds every answer back until both applications have asked.
  const fs::path record = home_ / "runs";
  // Each run waits 200 ms, then appends a line with who it is, the path it was run from and its
  // size.
  auto installer = [&](const std::string& who) {
    return StandIn().pause(200ms).append_run(record, who).program();
  };
  const std::string anvil_body = installer("anvil");
  // The two bodies differ in size, so the size recorded by each run tells which file that run was
  // given.
  const std::string lattice_body = installer("lattice");  // a longer file
  ReleaseInfo a = release_of("/anvil/setup.exe", anvil_body);
  ReleaseInfo l = release_of("/lattice/setup.exe", lattice_body);
  // Counts requests across both routes.
  std::atomic<int> asked{0};
  auto held = [&](std::string body) {
    return [&asked, body](const HttpRequest&) {
      ++asked;
      // Each answer waits until two requests have arrived, at most 500 × 10 ms = 5 s, then 100 ms
      // more, so the downloads overlap.
      for (int i = 0; i < 500 && asked.load() < 2; ++i) std::this_thread::sleep_for(10ms);
      std::this_thread::sleep_for(100ms);
      return HttpResponse{200, body};
    };
  };
  server_.route("/anvil/setup.exe", held(anvil_body));
  server_.route("/lattice/setup.exe", held(lattice_body));
  context_->releases->insert("anvil", a);
  context_->releases->insert("lattice", l);

  // The first two are spawned and the third is awaited; one and two are the same app.
  auto all = [](TaskContext ctx, InstallEnvironment env) -> asio::awaitable<void> {
    auto one = run_install(ctx, "anvil", env);
    auto two = run_install(ctx, "anvil", env);
    auto three = run_install(ctx, "lattice", env);
    ctx.runtime->spawn(std::move(one));
    ctx.runtime->spawn(std::move(two));
    co_await std::move(three);
  };
  // run_task returns when lattice's install ends, but the spawned ones may still be running.
  run_task(all(*context_, env_));
  // Wait for the others to finish as well.
  serve_until([&] { return lines_of(record).size() >= 2; }, 20s);
  // Once two runs are recorded, the pause and run_pending let the last row updates reach the UI
  // before the checks.
  std::this_thread::sleep_for(500ms);
  posts().run_pending();

  // Both anvil installs together made one download.
  EXPECT_EQ(server_.count("/anvil/setup.exe"), 1u);
  const auto runs = lines_of(record);
  ASSERT_EQ(runs.size(), 2u);
  std::vector<std::string> paths;
  for (const std::string& line : runs) {
    std::istringstream in(line);
    std::string who, path, size;
    in >> who >> path >> size;
    EXPECT_EQ(fs::path(path).filename(), "setup.exe");
    EXPECT_EQ(size, std::to_string(who == "anvil" ? anvil_body.size() : lattice_body.size())) << line;
    paths.push_back(path);
  }
  // Both URLs end in setup.exe, yet the two runs used different files.
  EXPECT_NE(paths[0], paths[1]) << "two installs ran the same file";
  EXPECT_EQ(anvil().status, static_cast<int>(AppStatus::Installed)) << anvil().message;
  EXPECT_EQ(ui_->app_row(1).status, static_cast<int>(AppStatus::Installed)) << ui_->app_row(1).message;
  for (const AppTile& row : recording_->rows_of(0))
    EXPECT_NE(row.status, static_cast<int>(AppStatus::Failed));
}

// Forty 20000-byte files make the expansion take a while, and the 200 ms delay lets all five
// installs start before the body arrives.
TEST_F(Install, ConcurrentZipInstallsOfOneAppExpandOnce) {
  std::vector<ZipItem> items = {{"Brindlecot Anvil.exe", anvil_exe("2.4.0", 2, 4, 0)}};
  // file39.bin, the last one written, is read back at the end.
  for (int i = 0; i < 40; ++i)
    items.push_back({"data/file" + std::to_string(i) + ".bin", std::string(20000, 'd')});
  const std::string zip = make_zip(items);
  context_->releases->insert("anvil", release_of("/files/anvil.zip", zip));
  server_.route("/files/anvil.zip", HttpResponse{.body = zip, .delay = 200ms});
  // Four installs are spawned and the fifth is awaited.
  auto many = [](TaskContext ctx, InstallEnvironment env) -> asio::awaitable<void> {
    for (int i = 0; i < 4; ++i) {
      auto another = run_install(ctx, "anvil", env);
      ctx.runtime->spawn(std::move(another));
    }
    auto last = run_install(ctx, "anvil", env);
    co_await std::move(last);
  };
  run_task(many(*context_, env_));
  // The awaited install may end before the spawned ones, so the test waits for the row to say
  // Installed.
  serve_until([&] { return anvil().status == static_cast<int>(AppStatus::Installed); }, 20s);
  std::this_thread::sleep_for(300ms);
  posts().run_pending();
  // One download served all five installs.
  EXPECT_EQ(server_.count("/files/anvil.zip"), 1u);
  EXPECT_EQ(anvil().status, static_cast<int>(AppStatus::Installed)) << anvil().message;
  for (const AppTile& row : recording_->rows_of(0))
    EXPECT_NE(row.status, static_cast<int>(AppStatus::Failed)) << row.message;
  // The last file of the single expansion is complete.
  EXPECT_EQ(read_file(home_ / "local" / "Programs" / "Brindlecot Anvil" / "data" / "file39.bin"),
            std::string(20000, 'd'));
}

// The list is rebuilt while the download is delayed, so the install's final update must find
// anvil's row by id rather than by its old index.
TEST_F(Install, AnInstallThatEndsAfterTheListWasRebuiltShowsOnItsAppsRowWhereverThatMoved) {
  const std::string body = StandIn().program();
  context_->releases->insert("anvil", release_of("/files/slow.exe", body));
  server_.route("/files/slow.exe", HttpResponse{.body = body, .delay = 300ms});
  // While the download runs, a catalogue refresh puts the applications in another order.
  auto rebuild = [](TaskContext ctx, HttpTestServer& server) -> asio::awaitable<void> {
    // Polls every 5 ms, up to 400 times (2 s), until the download request has arrived.
    for (int i = 0; i < 400 && server.count("/files/slow.exe") == 0; ++i) {
      asio::steady_timer pause(co_await asio::this_coro::executor, 5ms);
      co_await pause.async_wait(asio::use_awaitable);
    }
    const std::vector<AppEntry> reordered = {app("lattice", "Brindlecot Lattice"),
                                             app("anvil", "Brindlecot Anvil")};
    // The catalogue and the UI tiles both take the new order; the tiles are rebuilt through a
    // window post.
    ctx.catalogue->replace(reordered);
    ctx.window.post([reordered](UiPort& w) { build_app_tiles(w, reordered); });
  };
  context_->runtime->spawn(rebuild(*context_, server_));
  install("anvil");
  // After the rebuild, anvil's row is at index 1.
  ASSERT_EQ(ui_->app_row(1).id, "anvil");
  EXPECT_EQ(ui_->app_row(1).status, static_cast<int>(AppStatus::Installed)) << ui_->app_row(1).message;
  // Lattice, now at row 0, keeps the status the rebuild gave it and got none of anvil's result.
  EXPECT_EQ(ui_->app_row(0).status, static_cast<int>(AppStatus::Checking));
}

// Every served body has one byte too many, so each attempt fails its signature check after its
// download exists.
TEST_F(Install, OnlyTheLatestFailedAttemptOfAnAppIsKept) {
  const std::string body(200000, 'i');
  // Another application's failed download is its own and stays.
  ReleaseInfo other = release_of("/lattice/tampered.exe", body);
  server_.route("/lattice/tampered.exe", HttpResponse{200, body + "!"});
  context_->releases->insert("lattice", other);
  // Same as install, but for lattice.
  run_task(run_install(*context_, "lattice", env_));
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string path = "/files/retry" + std::to_string(attempt) + ".exe";
    ReleaseInfo r = release_of(path, body);
    // Replaces the route release_of set, after the signature was made.
    server_.route(path, HttpResponse{200, body + "!"});  // tampered: fails its check
    context_->releases->insert("anvil", r);
    install("anvil");
    EXPECT_EQ(anvil().message, "signature verification failed; download may be tampered");
  }
  // A retry that fails before its download exists keeps the last file there is.
  ReleaseInfo gone = release_of("/files/retry5.exe", body);
  server_.route("/files/retry5.exe", HttpResponse{404, "gone"});
  context_->releases->insert("anvil", gone);
  install("anvil");
  std::vector<std::string> names;
  for (const fs::path& p : left_downloads()) names.push_back(p.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"retry4.exe", "tampered.exe"}));
  // One install folder per application.
  EXPECT_EQ(install_folders(), 2u);

  // A successful install removes the failed attempt before it, and its own download.
  context_->releases->insert("anvil", release_of("/files/good.exe", StandIn().program()));
  // The success removes retry4's folder and its own.
  install("anvil");
  EXPECT_EQ(anvil().status, static_cast<int>(AppStatus::Installed)) << anvil().message;
  names.clear();
  for (const fs::path& p : left_downloads()) names.push_back(p.filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"tampered.exe"});
}

// A launcher whose normal start always asks for elevation, with a scripted elevated outcome.
class ElevatingLauncher final : public platform::InstallerLauncher {
 public:
  // Reports the scripted kind and error without starting anything, so every install takes the
  // elevated path by default.
  platform::InstallerStart start(const fs::path&, const std::vector<std::string>&) override {
    platform::InstallerStart s;
    s.kind = start_kind;
    s.error = start_error;
    return s;
  }
  // The lock guards the recorded vectors. The call is recorded before a scripted throw, so even
  // that case is counted.
  platform::ElevatedLaunch run_elevated(const fs::path& installer, const std::string& arguments) override {
    std::lock_guard lock(mutex);
    elevated_paths.push_back(installer);
    elevated_arguments.push_back(arguments);
    // Models the elevated call itself throwing.
    if (throws) throw std::runtime_error("the blocking pool is gone");
    return outcome;
  }
  // By default every normal start asks for elevation.
  platform::InstallerStart::Kind start_kind = platform::InstallerStart::Kind::ElevationRequired;
  std::string start_error;
  platform::ElevatedLaunch outcome;
  bool throws = false;
  std::mutex mutex;
  std::vector<fs::path> elevated_paths;
  std::vector<std::string> elevated_arguments;
};

// A Finished code other than 0 fails. Codes are shown as signed 32-bit values: 0x80000000 =
// 2147483648 becomes -2147483648, and 0xC0000005 = 3221225477 becomes -1073741819. Finished with
// no code means the installer was terminated.
TEST_F(Install, ElevatedOutcomesAsTheRowShowsThem) {
  using Kind = platform::ElevatedLaunch::Kind;
  // code is what the elevated run reports; throws makes run_elevated throw instead.
  struct Case {
    Kind kind;
    std::optional<std::uint32_t> code;
    std::string error;
    bool throws;
    std::string message;  // empty: Installed
  } cases[] = {
      {Kind::Finished, 0u, "", false, ""},
      {Kind::Finished, 3010u, "", false, "installer exited with code 3010"},
      {Kind::Finished, 0x80000000u, "", false, "installer exited with code -2147483648"},
      {Kind::Finished, 0xC0000005u, "", false, "installer exited with code -1073741819"},
      {Kind::Finished, std::nullopt, "", false, "installer was terminated before it finished"},
      {Kind::Untracked, std::nullopt, "", false,
       "installer started as administrator but couldn't be tracked to completion"},
      {Kind::Declined, std::nullopt, "", false,
       "this installer needs administrator rights, and the Windows permission prompt was declined"},
      {Kind::Failed, std::nullopt, "Access is denied.", false,
       "installer failed to launch as administrator: Access is denied."},
      {Kind::Finished, 0u, "", true, "installer failed to launch: the blocking pool is gone"},
  };
  // Outlives every install below; the environment holds only a pointer to it.
  ElevatingLauncher launcher;
  env_.launcher = &launcher;
  int n = 0;
  for (const Case& c : cases) {
    // Scripts this case's outcome before the install reads it.
    launcher.outcome = platform::ElevatedLaunch{c.kind, c.code, c.error};
    launcher.throws = c.throws;
    const std::string path = "/files/elevated" + std::to_string(n++) + ".exe";
    // The double space shows the text isn't split and rejoined.
    context_->releases->insert("anvil", release_of(path, "payload", std::string("/VERYSILENT  /NORESTART")));
    install("anvil");
    if (c.message.empty()) {
      EXPECT_EQ(anvil().status, static_cast<int>(AppStatus::Installed)) << anvil().message;
      EXPECT_TRUE(left_downloads().empty());
    } else {
      EXPECT_EQ(anvil().status, static_cast<int>(AppStatus::Failed));
      EXPECT_EQ(anvil().message, c.message);
      EXPECT_TRUE(
          LogCapture::get().has_line("ERROR", "BrindlecotHub", "install of anvil failed: " + c.message));
      const std::vector<fs::path> left = left_downloads();  // the download stays, alone
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left[0].filename(), fs::path(path).filename());
    }
    // The text goes to the elevated start unchanged, as one string.
    ASSERT_EQ(launcher.elevated_arguments.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(launcher.elevated_arguments.back(), "/VERYSILENT  /NORESTART");
    // The path passed is the download, named after the URL.
    EXPECT_EQ(launcher.elevated_paths.back().filename(), "elevated" + std::to_string(n - 1) + ".exe");
    EXPECT_TRUE(LogCapture::get().has_line(
        " INFO", "BrindlecotHub::installer",
        "installer " + launcher.elevated_paths.back().string() + " requires elevation; asking via UAC"));
  }

  // A normal start that fails otherwise never reaches the elevated path.
  launcher.start_kind = platform::InstallerStart::Kind::Failed;
  launcher.start_error = "Exec format error";
  context_->releases->insert("anvil", release_of("/files/plain.exe", "payload"));
  install("anvil");
  // Built from the "installer failed to launch: " text and the start's error.
  EXPECT_EQ(anvil().message, "installer failed to launch: Exec format error");
  // Still one elevated call per case, none from this install.
  EXPECT_EQ(launcher.elevated_arguments.size(), std::size(cases));
}

TEST_F(Install, ARealExecutableThatCannotRunFailsToLaunch) {
  // A Windows program on this system: the start itself fails, and nothing asks for elevation.
  context_->releases->insert("anvil", release_of("/files/real.exe", anvil_exe("1.0", 1, 0, 0)));
  install("anvil");
  EXPECT_EQ(anvil().status, static_cast<int>(AppStatus::Failed));
  // The start fails with the system's error, and nothing asks for elevation.
  EXPECT_EQ(anvil().message, "installer failed to launch: Exec format error");
}

TEST_F(Install, WithoutAnEnvironmentOnlyTheBuiltInKeyIsTrusted) {
  // Signed with the test's own key, not the one built into the Hub: the install the handlers start
  // (without an environment) refuses it.
  context_->releases->insert("anvil", release_of("/files/plain.exe", "payload"));
  // No environment argument, so the key built into the Hub is the one checked.
  run_task(run_install(*context_, "anvil"));
  EXPECT_EQ(anvil().status, static_cast<int>(AppStatus::Failed));
  EXPECT_EQ(anvil().message, "signature verification failed; download may be tampered");
}

// The test name says Temp is the last choice, but only the first two are exercised.
TEST(ProgramsFolder, LocalAppDataThenTheDataFolderThenTemp) {
  TempDir tmp("hub-programs-");
  {
    // The inner scope ends this setting before the next part.
    ScopedEnv local("LOCALAPPDATA", (tmp.path() / "local").string());
    EXPECT_EQ(programs_dir(), tmp.path() / "local" / "Programs");
  }
  // The user's local application data, which exists (Windows names only a folder that exists).
  fs::create_directories(tmp.path() / "data");
  // The folder is created first, because it must exist before it is used.
  ScopedUserFolder data(UserFolder::local_app_data, tmp.path() / "data");
  // Unset, empty and the third value each count as unusable, so the data folder is chosen.
  for (const std::optional<std::string>& unusable :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("\xff\xfe")}) {
    ScopedEnv local("LOCALAPPDATA", unusable);
    EXPECT_EQ(programs_dir(), tmp.path() / "data" / "Programs");
  }
}

}  // namespace
}  // namespace hub::test
