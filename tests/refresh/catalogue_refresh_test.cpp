/*
 * Drives the catalogue refresh against a local HTTP server and checks the catalogue, the release
 * map, the rows of the in-memory UI and the log lines it leaves. Each test first shows a catalogue
 * as rows with start_with, which records how many times the row model has been set, then serves a
 * manifest and its feeds and runs the refresh to its end. Comparing that count shows whether the
 * rows were rebuilt (one more) or left alone (the same). Some tests instead spawn the task and
 * serve the posted UI closures themselves, to watch the order of posts and feed requests.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "catalogue/app_tiles.h"
#include "manifest/parse_manifest.h"
#include "refresh/catalogue_refresh.h"
#include "refresh/release_check.h"
#include "support/core_fixture.h"
#include "support/log_capture.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

// One app in a served manifest. An app with an empty feed_path gets no feed element, which later
// shows as an Unavailable row.
struct RemoteApp {
  std::string id;
  std::string feed_path;  // empty: no feed
};

// Builds a one-item appcast whose version, release notes link and enclosure URL the tests read
// back from the row and the release map.
std::string appcast(std::string_view version) {
  return fmt::format(
      R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel><title>feed</title>
    <item><title>Release</title><sparkle:version>{}</sparkle:version>
      <sparkle:releaseNotesLink>https://notes.example/r.html</sparkle:releaseNotesLink>
      <enclosure url="https://download.example/setup.exe" sparkle:edSignature="c2ln" type="application/octet-stream"/>
    </item>
  </channel>
</rss>)",
      version);
}

class CatalogueRefresh : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    LogCapture::get();
  }

  // Feed URLs point at the local test server and are tagged for Windows. Each app's display name
  // is "Brindlecot " followed by its id.
  std::string manifest(const std::vector<RemoteApp>& apps) {
    std::string out = "<manifest>\n";
    for (const auto& a : apps) {
      out += fmt::format("  <app id=\"{}\" name=\"Brindlecot {}\">", a.id, a.id);
      if (!a.feed_path.empty())
        out += fmt::format("<feed platform=\"windows\" url=\"{}\"/>", server_.url(a.feed_path));
      out += "</app>\n";
    }
    return out + "</manifest>\n";
  }

  // Starts from this catalogue, shown as rows, as start-up leaves it.
  void start_with(std::vector<AppEntry> entries) {
    // The catalogue and the rows start out equal, as after start-up. A later refresh that finds
    // the same ids can then leave both as they are.
    context_->catalogue->replace(entries);
    build_app_tiles(*ui_, entries);
    // The baseline for apps_models_set(). For example, models_before_ + 1 after a refresh means
    // exactly one rebuild of the rows.
    models_before_ = ui_->apps_models_set();
  }

  std::vector<std::string> builtin_ids() {
    std::vector<std::string> ids;
    for (const auto& e : builtin_catalogue()) ids.push_back(e.id);
    return ids;
  }

  // The manifest's time-out is short enough for the "too slow" server below, and long enough for a
  // loopback answer on a busy machine under a sanitizer.
  void refresh() {
    run_task(
        refresh_apps_from(*context_, server_.url("/appcast/manifest.xml"), RefreshTimeouts{2000ms, 2000ms}));
  }

  std::size_t models_before_ = 0;
};

// Alpha has a feed serving 2.0.0 and ends Available with that version, its notes link and its
// download URL in the release map. Beta has no feed and ends Unavailable. The rows are rebuilt
// once, and the refreshing flag is clear at the end.
TEST_F(CatalogueRefresh, OtherIdsReplaceTheCatalogueAndRebuildTheRows) {
  start_with(builtin_catalogue());
  server_.route("/appcast/manifest.xml",
                HttpResponse{200, manifest({{"alpha", "/feeds/alpha.xml"}, {"beta", ""}})});
  server_.route("/feeds/alpha.xml", HttpResponse{200, appcast("2.0.0")});

  refresh();

  EXPECT_EQ(context_->catalogue->ids(), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(ui_->apps_models_set(), models_before_ + 1);
  ASSERT_EQ(ui_->app_count(), 2u);
  const AppTile alpha = ui_->app_row(0);
  EXPECT_EQ(alpha.name, "alpha");
  EXPECT_EQ(alpha.status, static_cast<int>(AppStatus::Available));
  EXPECT_EQ(alpha.latest_version, "2.0.0");
  EXPECT_EQ(alpha.release_notes_url, "https://notes.example/r.html");
  const AppTile beta = ui_->app_row(1);
  EXPECT_EQ(beta.status, static_cast<int>(AppStatus::Unavailable));
  EXPECT_EQ(beta.message, "Not available on Windows");
  auto release = context_->releases->get("alpha");
  ASSERT_TRUE(release);
  EXPECT_EQ(release->url, "https://download.example/setup.exe");
  EXPECT_FALSE(ui_->get(UiFlag::Refreshing));
  EXPECT_TRUE(
      LogCapture::get().has_line(" INFO", "BrindlecotHub::manifest", "loaded 2 apps from remote manifest"));
}

// The task runs on the core while no posts are served. It stops with two posts pending: the
// refreshing flag and the rebuild of the rows. The 300 ms wait checks that, as long as those posts
// sit unserved, the feed is never fetched and the task does not finish. Serving them then lets
// exactly one release check run.
TEST_F(CatalogueRefresh, ReleaseChecksWaitUntilTheRowsAreRebuilt) {
  start_with(builtin_catalogue());
  server_.route("/appcast/manifest.xml", HttpResponse{200, manifest({{"alpha", "/feeds/alpha.xml"}})});
  server_.route("/feeds/alpha.xml", HttpResponse{200, appcast("2.0.0")});

  const auto done = core_->spawn(
      refresh_apps_from(*context_, server_.url("/appcast/manifest.xml"), RefreshTimeouts{2000ms, 2000ms}));

  // The refreshing flag and the rebuild of the rows are posted; while the rebuild is held unrun, no
  // release check may start.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (posts().pending() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(posts().pending(), 2u);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(server_.count("/feeds/alpha.xml"), 0u);
  EXPECT_EQ(posts().pending(), 2u);
  EXPECT_FALSE(done->load());

  ASSERT_TRUE(serve_until([&] { return done->load(); }));
  EXPECT_EQ(server_.count("/feeds/alpha.xml"), 1u);
  EXPECT_EQ(ui_->app_row(0).latest_version, "2.0.0");
  EXPECT_FALSE(ui_->get(UiFlag::Refreshing));
}

// The check is given row index 0 for alpha, but row 0 now holds beta. Beta's row must stay
// Checking with no version, so a stale index does not carry alpha's 2.0.0 onto it.
TEST_F(CatalogueRefresh, AReorderedListKeepsEachReleaseOnItsOwnRow) {
  // A release check that was started for the old order must not write onto the row that now holds
  // another application.
  auto current = parse_manifest(manifest({{"alpha", ""}, {"beta", ""}}));
  ASSERT_TRUE(current.ok());
  start_with(current.value());
  AppEntry alpha = current.value()[0];
  alpha.windows_feed = server_.url("/feeds/alpha.xml");
  server_.route("/feeds/alpha.xml", HttpResponse{200, appcast("2.0.0")});
  // The list was rebuilt meanwhile with beta first.
  build_app_tiles(*ui_, {current.value()[1], current.value()[0]});

  run_task(refresh_app_release(*context_, clone_app_entry(alpha), 0, RefreshTimeouts{300ms, 2000ms}));

  EXPECT_EQ(ui_->app_row(0).id, "beta");
  EXPECT_EQ(ui_->app_row(0).latest_version, "");
  EXPECT_EQ(ui_->app_row(0).status, static_cast<int>(AppStatus::Checking));
}

// The new manifest names the same single id with another feed. The current entry is kept as a
// whole, old feed included, and the rows are not rebuilt. Only the old feed is fetched, so the row
// shows 1.5.0, never 9.9.9.
TEST_F(CatalogueRefresh, SameIdsKeepTheCurrentEntriesAndTheirFeeds) {
  auto current = parse_manifest(manifest({{"alpha", "/feeds/old.xml"}}));
  ASSERT_TRUE(current.ok());
  start_with(current.value());
  server_.route("/appcast/manifest.xml", HttpResponse{200, manifest({{"alpha", "/feeds/new.xml"}})});
  server_.route("/feeds/old.xml", HttpResponse{200, appcast("1.5.0")});
  server_.route("/feeds/new.xml", HttpResponse{200, appcast("9.9.9")});

  refresh();

  EXPECT_EQ(ui_->apps_models_set(), models_before_);
  EXPECT_EQ(context_->catalogue->entries(), current.value());
  EXPECT_EQ(server_.count("/feeds/old.xml"), 1u);
  EXPECT_EQ(server_.count("/feeds/new.xml"), 0u);
  EXPECT_EQ(ui_->app_row(0).latest_version, "1.5.0");
}

// The same ids in another order count as a change: the catalogue takes the new order and the rows
// are rebuilt once.
TEST_F(CatalogueRefresh, SameIdsInAnotherOrderRebuild) {
  auto current = parse_manifest(manifest({{"alpha", ""}, {"beta", ""}}));
  ASSERT_TRUE(current.ok());
  start_with(current.value());
  server_.route("/appcast/manifest.xml", HttpResponse{200, manifest({{"beta", ""}, {"alpha", ""}})});

  refresh();

  EXPECT_EQ(context_->catalogue->ids(), (std::vector<std::string>{"beta", "alpha"}));
  EXPECT_EQ(ui_->apps_models_set(), models_before_ + 1);
  EXPECT_EQ(ui_->app_row(0).id, "beta");
}

// A case where the manifest fails and the built-in list is used. The WARN line is found by its
// prefix, and the text up to the end of that line must end with warn_suffix. An empty suffix
// always matches, so cases whose whole message is known put all of it in the prefix.
struct Fallback {
  const char* name;
  HttpResponse response;
  std::string warn_prefix;  // the WARN line starts with this
  std::string warn_suffix;
};

class CatalogueFallback : public CatalogueRefresh, public ::testing::WithParamInterface<Fallback> {};

// Starting from a one-app list makes the return of the built-in list visible as a change of ids
// and one rebuild of the rows.
TEST_P(CatalogueFallback, FallsBackToTheBuiltInList) {
  const auto& c = GetParam();
  // Starting from another list shows that the built-in one comes back.
  auto current = parse_manifest(manifest({{"alpha", ""}}));
  ASSERT_TRUE(current.ok());
  start_with(current.value());
  server_.route("/appcast/manifest.xml", c.response);

  refresh();

  EXPECT_EQ(context_->catalogue->ids(), builtin_ids());
  EXPECT_EQ(ui_->apps_models_set(), models_before_ + 1);
  EXPECT_EQ(ui_->app_count(), builtin_ids().size());
  EXPECT_FALSE(ui_->get(UiFlag::Refreshing));
  const std::string log = LogCapture::get().text();
  // The capture holds earlier tests' lines too: this run's line is the last one.
  const auto at = log.rfind(" WARN BrindlecotHub::manifest: " + c.warn_prefix);
  ASSERT_NE(at, std::string::npos) << log;
  // When the last line has no newline, eol is npos and substr(0, npos) takes the whole text, so
  // the suffix check still applies.
  const auto eol = log.find('\n', at);
  EXPECT_TRUE(log.substr(0, eol).ends_with(c.warn_suffix)) << log.substr(at, eol - at);
}

// Besides error statuses and bodies that do not parse, "empty" shows that a well-formed manifest
// with no apps also falls back, with its own message. "too_slow" holds its answer for 3000 ms,
// past the 2000 ms manifest time-out that refresh() passes.
INSTANTIATE_TEST_SUITE_P(
    Table, CatalogueFallback,
    ::testing::Values(Fallback{"not_found", HttpResponse{404, "nope"}, "remote manifest unavailable (",
                               "), using bundled fallback"},
                      Fallback{"server_error", HttpResponse{503, ""}, "remote manifest unavailable (",
                               "), using bundled fallback"},
                      Fallback{"not_xml", HttpResponse{200, "just text"},
                               "remote manifest unavailable (invalid type: ",
                               "expected struct ManifestDoc), using bundled fallback"},
                      Fallback{"missing_id", HttpResponse{200, "<manifest><app name=\"x\"/></manifest>"},
                               "remote manifest unavailable (missing field `@id`), using bundled fallback",
                               ""},
                      Fallback{"empty", HttpResponse{200, "<manifest/>"},
                               "remote manifest was empty, using bundled fallback", ""},
                      Fallback{"too_slow", HttpResponse{200, "<manifest/>", {}, 3000ms},
                               "remote manifest unavailable (", "), using bundled fallback"}),
    [](const auto& p) { return std::string(p.param.name); });

// The body is 10 bytes of opening tag, MAX_DOCUMENT_BYTES - 42 spaces and 33 bytes of app and
// closing tag: MAX_DOCUMENT_BYTES + 1 in all. The size cap, not the parser, is what rejects it.
TEST_F(CatalogueRefresh, AManifestPastTheDocumentCapFallsBack) {
  // A valid manifest, one byte past the cap (with a time-out long enough for 8 MiB on a busy machine).
  start_with(parse_manifest(manifest({{"alpha", ""}})).value());
  server_.route("/appcast/manifest.xml",
                HttpResponse{200, "<manifest>" + std::string(http::MAX_DOCUMENT_BYTES - 42, ' ') +
                                      "<app id=\"a\" name=\"A\"/></manifest>"});
  run_task(
      refresh_apps_from(*context_, server_.url("/appcast/manifest.xml"), RefreshTimeouts{20000ms, 2000ms}));
  EXPECT_EQ(context_->catalogue->ids(), builtin_ids());
  EXPECT_TRUE(LogCapture::get().text().find("body larger than 8388608 bytes), using bundled fallback") !=
              std::string::npos);
}

// Falling back to a list equal to the current one sets no new row model.
TEST_F(CatalogueRefresh, FallbackToTheSameBuiltInListReplacesNothing) {
  start_with(builtin_catalogue());
  server_.route("/appcast/manifest.xml", HttpResponse{404, ""});
  refresh();
  EXPECT_EQ(ui_->apps_models_set(), models_before_);
  EXPECT_EQ(context_->catalogue->ids(), builtin_ids());
}

// The 200 ms delay keeps the request open long enough for the polling predicate to see the
// refreshing flag set. The flag must be clear again once the task is done.
TEST_F(CatalogueRefresh, RefreshingIsShownWhileItRuns) {
  start_with(builtin_catalogue());
  server_.route("/appcast/manifest.xml", HttpResponse{200, "<manifest/>", {}, 200ms});
  bool seen_true = false;
  const auto done = core_->spawn(
      refresh_apps_from(*context_, server_.url("/appcast/manifest.xml"), RefreshTimeouts{2000ms, 2000ms}));
  ASSERT_TRUE(serve_until([&] {
    seen_true = seen_true || ui_->get(UiFlag::Refreshing);
    return done->load();
  }));
  EXPECT_TRUE(seen_true);
  EXPECT_FALSE(ui_->get(UiFlag::Refreshing));
}

// With every post refused, the catalogue still takes the new ids. The rows are never rebuilt,
// since the rebuild is itself a post.
TEST_F(CatalogueRefresh, GoneWindowDoesNotStallTheRefresh) {
  start_with(builtin_catalogue());
  server_.route("/appcast/manifest.xml", HttpResponse{200, manifest({{"alpha", ""}})});
  // The UI refuses every post, as after the event loop ended: the catalogue's one-shot still completes.
  posts().set_accepting(false);
  refresh();
  EXPECT_EQ(context_->catalogue->ids(), (std::vector<std::string>{"alpha"}));
  EXPECT_EQ(ui_->apps_models_set(), models_before_);
}

}  // namespace
}  // namespace hub::test
