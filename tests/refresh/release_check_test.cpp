/*
 * Tests the release check at three levels: the version comparison, the pure decision of a row's
 * status from feed, release and installation, and a full check of one row against feeds served
 * locally. The full check builds a single row with build_app_tiles, runs refresh_app_release for
 * row 0 and reads that row back, along with the release map where the release is stored.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "catalogue/app_tiles.h"
#include "refresh/release_check.h"
#include "support/core_fixture.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

// Versions that parse are compared by precedence, so an older release is never offered. Texts that
// do not parse on either side count as newer whenever their trimmed forms differ.
TEST(ReleaseIsNewer, ComparesByPrecedenceOrByTrimmedText) {
  struct Case {
    const char* release;
    const char* installed;
    bool newer;
  } cases[] = {
      {"v4.1.0", "4.1", false},          // equal after repair
      {"4.1.2", "4.1.2.0", false},       // the fourth part is cut
      {"1.2.3+build.7", "1.2.3", true},  // build metadata takes part
      {"1.9", "2.0", false},             // no downgrade offered
      {"2.1.0", "2.0.9", true},
      {"1.0.0", "1.0.0-rc.1", true},
      {"Nightly", " Nightly ", false},  // unparsable: trimmed texts equal
      {"Nightly", "Weekly", true},      // unparsable: any difference
      {"Alpha", "9.9.9", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(release_is_newer(c.release, c.installed), c.newer) << c.release << " vs " << c.installed;
}

ReleaseInfo release(std::string version, std::optional<std::string> notes = std::nullopt) {
  ReleaseInfo r;
  r.version = std::move(version);
  r.url = "https://download.example/x.exe";
  r.release_notes_link = std::move(notes);
  return r;
}

// Each case gives whether there is a feed, the release read and the installed app, and expects
// status, message, latest version and notes link. Without a feed the release is ignored. A release
// with an installed app of unknown version counts as installed. An empty notes link is shown as
// none.
TEST(DecideReleaseStatus, DecisionTable) {
  const InstalledApp with_version{std::nullopt, std::string("1.0.0")};
  const InstalledApp without_version{std::nullopt, std::nullopt};
  struct Case {
    const char* name;
    bool feed;
    std::optional<ReleaseInfo> rel;
    std::optional<InstalledApp> inst;
    ReleaseDecision want;
  } cases[] = {
      {"no_feed",
       false,
       release("2.0.0"),
       with_version,
       {AppStatus::Unavailable, "Not available on Windows", "", ""}},
      {"no_release_not_installed",
       true,
       std::nullopt,
       std::nullopt,
       {AppStatus::Unavailable, "No release published yet", "", ""}},
      {"no_release_installed", true, std::nullopt, with_version, {AppStatus::Installed, "", "", ""}},
      {"release_not_installed",
       true,
       release("2.0.0", "https://n"),
       std::nullopt,
       {AppStatus::Available, "", "2.0.0", "https://n"}},
      {"release_installed_unknown_version",
       true,
       release("2.0.0"),
       without_version,
       {AppStatus::Installed, "", "2.0.0", ""}},
      {"release_newer", true, release("2.0.0"), with_version, {AppStatus::UpdateAvailable, "", "2.0.0", ""}},
      {"release_equal", true, release("v1.0"), with_version, {AppStatus::Installed, "", "v1.0", ""}},
      {"release_older", true, release("0.9.0"), with_version, {AppStatus::Installed, "", "0.9.0", ""}},
      {"empty_notes_link", true, release("2.0.0", ""), std::nullopt, {AppStatus::Available, "", "2.0.0", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_release_status(c.feed, c.rel, c.inst), c.want) << c.name;
}

std::string appcast_with_version(std::string_view version) {
  return fmt::format(
      R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
<item><sparkle:version>{}</sparkle:version><enclosure url="https://download.example/s.exe" sparkle:edSignature="c2ln"/></item>
</channel></rss>)",
      version);
}

// check() rebuilds the rows each time it is called, so one test can check the same app twice in a
// row.
class ReleaseCheck : public CoreFixture {
 protected:
  // One row per test, shown as start-up leaves it.
  AppTile check(const AppEntry& entry) {
    build_app_tiles(*ui_, {entry});
    // The 1000 ms second time-out is what the "slow" feed case below goes past.
    run_task(refresh_app_release(*context_, entry, 0, RefreshTimeouts{2000ms, 1000ms}));
    return ui_->app_row(0);
  }
  AppEntry app_with_feed(std::string path) {
    AppEntry e;
    e.id = "alpha";
    e.name = "Brindlecot Alpha";
    e.windows_feed = server_.url(path);
    return e;
  }
};

struct FeedCase {
  const char* name;
  HttpResponse response;
  AppStatus status;
  const char* latest;
  const char* message;
};

class ReleaseCheckFeed : public ReleaseCheck, public ::testing::WithParamInterface<FeedCase> {};

// The release map holds an entry only when the feed gave a version. Every failure leaves it empty
// and marks the row "No release published yet".
TEST_P(ReleaseCheckFeed, NotInstalled) {
  const auto& c = GetParam();
  server_.route("/feed.xml", c.response);
  const AppTile row = check(app_with_feed("/feed.xml"));
  EXPECT_EQ(row.status, static_cast<int>(c.status));
  EXPECT_EQ(row.latest_version, c.latest);
  EXPECT_EQ(row.message, c.message);
  EXPECT_EQ(row.installed_version, "");
  EXPECT_EQ(context_->releases->get("alpha").has_value(), std::string(c.latest) != "");
}

// "slow" holds a valid appcast for 2000 ms, beyond the 1000 ms time-out that check() passes, so it
// fails like a missing feed.
INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseCheckFeed,
    ::testing::Values(
        FeedCase{"ok", HttpResponse{200, appcast_with_version("3.2.1")}, AppStatus::Available, "3.2.1", ""},
        FeedCase{"not_found", HttpResponse{404, ""}, AppStatus::Unavailable, "", "No release published yet"},
        FeedCase{"slow", HttpResponse{200, appcast_with_version("3.2.1"), {}, 2000ms}, AppStatus::Unavailable,
                 "", "No release published yet"},
        FeedCase{"invalid", HttpResponse{200, "<rss><channel><item>"}, AppStatus::Unavailable, "",
                 "No release published yet"},
        FeedCase{"no_item", HttpResponse{200, "<rss><channel><title>t</title></channel></rss>"},
                 AppStatus::Unavailable, "", "No release published yet"}),
    [](const auto& p) { return std::string(p.param.name); });

// The program folder and the executable inside it are both named after the app's display name. The
// file content only needs to exist. The environment variable is cleared again before the results
// are checked, so later tests do not see this folder.
TEST_F(ReleaseCheck, InstalledFromProgramFolderWithUnknownVersion) {
  // A program folder holding the application's executable: installed, version unknown.
  const auto root = home_ / "programs";
  std::filesystem::create_directories(root / "Brindlecot Alpha");
  { std::ofstream(root / "Brindlecot Alpha" / "Brindlecot Alpha.exe") << "MZ"; }
  test::set_env("ProgramFiles", root.string());
  server_.route("/feed.xml", HttpResponse{404, ""});
  const AppTile row = check(app_with_feed("/feed.xml"));
  test::set_env("ProgramFiles", std::nullopt);
  EXPECT_EQ(row.status, static_cast<int>(AppStatus::Installed));
  EXPECT_EQ(row.latest_version, "");
}

// The second check fails with status 500 and turns the row Unavailable, but the 1.0.0 entry stored
// by the first check stays in the release map.
TEST_F(ReleaseCheck, AFailedCheckKeepsTheEarlierRelease) {
  server_.route("/feed.xml", HttpResponse{200, appcast_with_version("1.0.0")});
  check(app_with_feed("/feed.xml"));
  server_.route("/feed.xml", HttpResponse{500, ""});
  const AppTile row = check(app_with_feed("/feed.xml"));
  EXPECT_EQ(row.status, static_cast<int>(AppStatus::Unavailable));
  auto kept = context_->releases->get("alpha");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->version, "1.0.0");
}

// An entry with only a download for any platform is shown as a plugin. The row gets no download
// URL, a default icon is set, and no release is stored.
TEST_F(ReleaseCheck, PluginGetsItsDownloadAndNoFeedIsRead) {
  AppEntry e;
  e.id = "kvt-x";
  e.name = "KVT for X";
  e.windows_download = "";
  e.any_download = "https://download.example/any.zip";
  const AppTile row = check(e);
  EXPECT_EQ(row.status, static_cast<int>(AppStatus::Plugin));
  EXPECT_EQ(row.download_url, "");
  EXPECT_FALSE(row.icon.empty());  // the built-in default icon
  EXPECT_FALSE(context_->releases->get("kvt-x"));
}

// With neither a feed nor any download, the row gets the same message as an app without a Windows
// feed.
TEST_F(ReleaseCheck, NoFeedAndNoDownloadIsUnavailable) {
  AppEntry e;
  e.id = "lonely";
  e.name = "Lonely";
  const AppTile row = check(e);
  EXPECT_EQ(row.status, static_cast<int>(AppStatus::Unavailable));
  EXPECT_EQ(row.message, "Not available on Windows");
}

}  // namespace
}  // namespace hub::test
