#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "appcast/release_map.h"
#include "catalogue/app_catalogue.h"
#include "catalogue/app_tiles.h"
#include "handlers/handlers.h"
#include "installer/folders.h"
#include "installer/installer.h"
#include "installer/plugin_download.h"
#include "platform/platform.h"
#include "sparkle/sparkle.h"
#include "support/core_fixture.h"
#include "support/file_manager.h"
#include "support/link_opener.h"
#include "support/stand_in.h"
#include "support/temp_env.h"
#include "support/user_folders.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

class ReleaseNotesHandlers : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    // Installed only after the base SetUp, since that is where ui_ and context_ are made.
    install_handlers(*ui_, *context_);
  }
  void add_app(std::string id, std::string name) {
    // replace takes the whole list, so the current entries are copied and extended; this keeps
    // apps added earlier in the same test.
    auto entries = context_->catalogue->entries();
    AppEntry e;
    e.id = std::move(id);
    e.name = std::move(name);
    entries.push_back(e);
    context_->catalogue->replace(entries);
  }
  // Every release gets the same download URL. The link decides the notes case: a URL, nullopt or
  // "" as the cases below use.
  ReleaseInfo release(std::string version, std::optional<std::string> link) {
    ReleaseInfo r;
    r.version = std::move(version);
    r.url = "https://download.example/x.exe";
    r.release_notes_link = std::move(link);
    return r;
  }
  // Serves posts until the overlay stops loading (or the limit passes).
  void settle() {
    // Waits until the loading flag is off, running posts meanwhile; gives up after 5 s.
    serve_until([&] { return !ui_->get(UiFlag::ReleaseNotesLoading); }, 5s);
  }
};

// The 100 ms delay on the route keeps the load in flight, so the first run_pending sees the
// overlay open and loading. The title drops the "Brindlecot " prefix: "Brindlecot Anvil" with
// 2.3.0 gives "Anvil 2.3.0".
TEST_F(ReleaseNotesHandlers, KnownReleaseWithLinkOpensLoadingThenShowsTheBlocks) {
  add_app("anvil", "Brindlecot Anvil");
  server_.route("/n.html", HttpResponse{200, "<p>Fixed things</p>", {}, 100ms});
  context_->releases->insert("anvil", release("2.3.0", server_.url("/n.html")));
  ui_->invoke(Callback::ShowReleaseNotes, "anvil");
  posts().run_pending();
  EXPECT_TRUE(ui_->get(UiFlag::ReleaseNotesOpen));
  EXPECT_TRUE(ui_->get(UiFlag::ReleaseNotesLoading));
  EXPECT_EQ(ui_->get(UiText::ReleaseNotesTitle), "Anvil 2.3.0");
  settle();
  EXPECT_EQ(ui_->release_notes(), (std::vector<NotesBlock>{{NotesBlock::Body, "Fixed things"}}));
}

// The expected titles show the prefix is dropped only when it matches exactly and something
// follows it. "Brindlecot   " and the lower-case "brindlecot Anvil" stay whole. An empty link
// counts as no link.
TEST_F(ReleaseNotesHandlers, WithoutReleaseOrLinkShowsTheSingleBlock) {
  struct Case {
    const char* name;
    std::optional<ReleaseInfo> rel;
    const char* title;
  } cases[] = {
      {"Brindlecot Trestle", std::nullopt, "Trestle"},
      {"Brindlecot Lattice", release("1.0", std::nullopt), "Lattice 1.0"},
      {"Brindlecot Prism", release("1.1", ""), "Prism 1.1"},
      {"Brindlecot   ", std::nullopt, "Brindlecot   "},
      {"brindlecot Anvil", std::nullopt, "brindlecot Anvil"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh id per case ("app0", "app1", …), so each case adds its own app rather than reusing
    // one.
    const std::string id = "app" + std::to_string(n++);
    add_app(id, c.name);
    if (c.rel) context_->releases->insert(id, *c.rel);
    ui_->invoke(Callback::ShowReleaseNotes, id);
    posts().run_pending();
    EXPECT_TRUE(ui_->get(UiFlag::ReleaseNotesOpen)) << c.name;
    EXPECT_FALSE(ui_->get(UiFlag::ReleaseNotesLoading)) << c.name;
    EXPECT_EQ(ui_->get(UiText::ReleaseNotesTitle), c.title);
    EXPECT_EQ(ui_->release_notes(),
              (std::vector<NotesBlock>{{NotesBlock::Body, "No release notes available."}}))
        << c.name;
  }
}

// An unknown id must not even set an empty notes model; release_notes_models_set counts every
// model set.
TEST_F(ReleaseNotesHandlers, UnknownIdChangesNothing) {
  ui_->invoke(Callback::ShowReleaseNotes, "nope");
  posts().run_pending();
  EXPECT_FALSE(ui_->get(UiFlag::ReleaseNotesOpen));
  EXPECT_EQ(ui_->release_notes_models_set(), 0u);
}

// The close comes while the 300 ms load is still in flight.
TEST_F(ReleaseNotesHandlers, ClosingBeforeTheLoadEndsKeepsTheOverlayClosed) {
  add_app("anvil", "Brindlecot Anvil");
  server_.route("/n.html", HttpResponse{200, "<p>late</p>", {}, 300ms});
  context_->releases->insert("anvil", release("2.3.0", server_.url("/n.html")));
  ui_->invoke(Callback::ShowReleaseNotes, "anvil");
  posts().run_pending();
  ui_->invoke(Callback::CloseReleaseNotes);
  // Makes sure the request really went out, so the later wait tests a load that finishes after the
  // close.
  ASSERT_TRUE(server_.wait_for_requests(1, 5s));
  // Give the load time to finish and post.
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  // 1500 ms is well past the 300 ms delay; posts keep running so the load's completion is
  // delivered.
  while (std::chrono::steady_clock::now() < until) {
    posts().run_pending();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(ui_->get(UiFlag::ReleaseNotesOpen));
  EXPECT_EQ(ui_->get(UiText::ReleaseNotesTitle), "");
  EXPECT_TRUE(ui_->release_notes().empty());
}

// No posts run between the two invocations. Anvil's 400 ms load finishes after Lattice's overlay
// is shown and must not replace its single block or its title.
TEST_F(ReleaseNotesHandlers, ALaterRequestForAnotherAppIsNotOverwritten) {
  add_app("anvil", "Brindlecot Anvil");
  add_app("lattice", "Brindlecot Lattice");
  server_.route("/slow.html", HttpResponse{200, "<p>anvil notes</p>", {}, 400ms});
  context_->releases->insert("anvil", release("2.3.0", server_.url("/slow.html")));
  ui_->invoke(Callback::ShowReleaseNotes, "anvil");
  ui_->invoke(Callback::ShowReleaseNotes, "lattice");
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < until) {
    posts().run_pending();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(ui_->get(UiText::ReleaseNotesTitle), "Lattice");
  EXPECT_EQ(ui_->release_notes(),
            (std::vector<NotesBlock>{{NotesBlock::Body, "No release notes available."}}));
}

}  // namespace
}  // namespace hub::test

namespace hub::test {
namespace {

using namespace std::chrono_literals;

// The catalogue holds only "alpha" (Brindlecot Alpha), whose folder and executable name the test
// below builds under ProgramFiles.
class LaunchHandler : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    install_handlers(*ui_, *context_);
    AppEntry e;
    e.id = "alpha";
    e.name = "Brindlecot Alpha";
    context_->catalogue->replace({e});
  }
  void TearDown() override {
    // ProgramFiles is cleared so later tests do not find the test's program folder.
    set_env("ProgramFiles", std::nullopt);
    CoreFixture::TearDown();
  }
};

TEST_F(LaunchHandler, StartsTheDetectedExecutable) {
  const auto root = home_ / "programs";
  const auto marker = home_ / "launched";
  std::filesystem::create_directories(root / "Brindlecot Alpha");
  StandIn().append_line(marker, "launched").write_to(root / "Brindlecot Alpha" / "Brindlecot Alpha.exe");
  set_env("ProgramFiles", root.string());
  ui_->invoke(Callback::LaunchApp, "alpha");
  const auto until = std::chrono::steady_clock::now() + 5s;
  // Polls for up to 5 s, since the launched program writes the marker on its own time.
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace hub::test

namespace hub::test {
namespace {

using namespace std::chrono_literals;

// The handlers that start tasks and threads, against the local server, with the user's folders in the
// home and recording stand-ins for the file manager and for the program that opens links.
class TaskHandlers : public CoreFixture {
 protected:
  // The user folders point into the home before the handlers are installed. Prism is row 0 and
  // Lattice row 1, as the tests' app_row indices assume.
  void SetUp() override {
    CoreFixture::SetUp();
    std::filesystem::create_directories(home_ / "tmp");
    std::filesystem::create_directories(home_ / "Downloads");
    config_.emplace(UserFolder::roaming_app_data, home_ / "config");
    temp_.emplace(UserFolder::temp, home_ / "tmp");
    downloads_.emplace(UserFolder::downloads, home_ / "Downloads");
    file_manager_.emplace(home_ / "file-manager");
    links_.emplace(home_ / "links");
    install_handlers(*ui_, *context_);
    AppEntry plug;
    plug.id = "prism";
    plug.name = "Brindlecot Prism Plus";
    plug.any_download = server_.url("/p/prism-plus.zip");
    AppEntry lattice;
    lattice.id = "lattice";
    lattice.name = "Brindlecot Lattice";
    entries_ = {plug, lattice};
    core_->set_apps(entries_);
  }
  void TearDown() override {
    links_.reset();
    file_manager_.reset();
    downloads_.reset();
    CoreFixture::TearDown();
    temp_.reset();
    config_.reset();
  }
  // Waits (up to 3 s) until the file manager has shown `count` files in all.
  bool revealed(std::size_t count) {
    // 300 × 10 ms gives up after 3 s. The result is an equality, so an extra reveal fails too.
    for (int i = 0; i < 300 && file_manager_->reveals() < count; ++i) std::this_thread::sleep_for(10ms);
    return file_manager_->reveals() == count;
  }
  // The links opened once `count` have been (or 10 s have passed), and any other opened in the next
  // moment.
  std::vector<std::string> opened_links(std::size_t count) {
    // 1000 × 10 ms waits at most 10 s. The further 500 ms lets a link that should not have opened
    // show up in the list.
    for (int i = 0; i < 1000 && links_->opened().size() < count; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(500ms);
    return links_->opened();
  }

  std::vector<AppEntry> entries_;
  std::optional<ScopedUserFolder> config_, temp_, downloads_;
  std::optional<FileManagerStandIn> file_manager_;
  std::optional<LinkOpenerStandIn> links_;
};

TEST_F(TaskHandlers, InstallAndDownloadStartTheirTasks) {
  // Lattice has no release in the releases map, so its install ends with this message in row 1.
  ui_->invoke(Callback::StartInstall, "lattice");
  EXPECT_TRUE(serve_until([&] { return ui_->app_row(1).message == "no release information"; }));

  // The route is added only now, before the download that fetches it.
  server_.route("/p/prism-plus.zip", HttpResponse{200, "plug-in bytes"});
  ui_->invoke(Callback::StartDownload, "prism");
  EXPECT_TRUE(
      serve_until([&] { return ui_->app_row(0).status == static_cast<int>(AppStatus::SavedToDownloads); }));
  EXPECT_EQ(read_file(home_ / "Downloads" / "prism-plus.zip"), "plug-in bytes");
  // Revealed from a thread that reads the environment: recorded before the fixture puts it back.
  EXPECT_TRUE(revealed(1));
  EXPECT_TRUE(file_manager_->revealed(home_ / "Downloads" / "prism-plus.zip"));
}

TEST_F(TaskHandlers, ShowRevealsTheSavedPathAndIgnoresAppsWithoutOne) {
  // Lattice has no download URL and "nope" is unknown, so neither reveals anything; the later
  // count of one checks this.
  ui_->invoke(Callback::ShowDownload, "lattice");  // no download URL
  ui_->invoke(Callback::ShowDownload, "nope");
  ui_->invoke(Callback::ShowDownload, "prism");  // not downloaded yet: shown all the same
  EXPECT_TRUE(revealed(1));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(file_manager_->reveals(), 1u);  // one reveal only
  EXPECT_TRUE(file_manager_->revealed(home_ / "Downloads" / "prism-plus.zip"));

  // Without a Downloads folder the path is the one the download used: the Hub's temporary folder.
  std::filesystem::remove_all(home_ / "Downloads");
  // With Downloads removed, downloads_path falls back to the Hub's temporary folder, as the last
  // check confirms.
  ui_->invoke(Callback::ShowDownload, "prism");
  EXPECT_TRUE(revealed(2));
  EXPECT_TRUE(file_manager_->revealed(downloads_path(entries_[0].any_download.value()).value()));
  EXPECT_EQ(downloads_path(*entries_[0].any_download).value().parent_path(), hub_temp_dir().value());
}

TEST_F(TaskHandlers, RefreshRunsTheCatalogueRefresh) {
  bool saw_refreshing = false;
  ui_->invoke(Callback::StartRefresh);
  EXPECT_TRUE(serve_until([&] {
    // Latched so the wait passes only after the flag was seen on and then went off, not before the
    // refresh has begun.
    saw_refreshing = saw_refreshing || ui_->get(UiFlag::Refreshing);
    return saw_refreshing && !ui_->get(UiFlag::Refreshing);
  }));
  // The remote manifest cannot be reached here: the built-in catalogue replaced the test's two entries.
  EXPECT_NE(context_->catalogue->ids(), (std::vector<std::string>{"prism", "lattice"}));
}

TEST_F(TaskHandlers, LinksOpenOnlyForWebAddresses) {
  ui_->invoke(Callback::OpenUrl, "file:///etc/passwd");
  ui_->invoke(Callback::OpenUrl, "javascript:alert(1)");
  ui_->invoke(Callback::OpenUrl, "http://brindlecot.example/");
  ui_->invoke(Callback::OpenUrl, "https://brindlecot.example/docs");
  std::vector<std::string> opened = opened_links(2);
  // Sorted so the check does not depend on the order the two links were opened in.
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened,
            (std::vector<std::string>{"http://brindlecot.example/", "https://brindlecot.example/docs"}));
}

TEST_F(TaskHandlers, CheckForHubUpdatesCallsTheSelfUpdateHookEachTime) {
  // Clears the recorded calls so the two invocations give exactly two entries.
  sparkle::reset();
  ui_->invoke(Callback::CheckHubUpdates);
  ui_->invoke(Callback::CheckHubUpdates);
  EXPECT_EQ(sparkle::calls(), (std::vector<std::string>{"win_sparkle_check_update_with_ui",
                                                        "win_sparkle_check_update_with_ui"}));
}

TEST(CloseRequest, QuitsTheEventLoopWhenItCanAndLetsTheWindowHide) {
  int quits = 0;
  // The quit function runs once and the answer is Hide; with an empty function nothing runs and
  // the answer is still Hide.
  EXPECT_EQ(on_close_requested([&] { ++quits; }), CloseAnswer::Hide);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(on_close_requested({}), CloseAnswer::Hide);
}

}  // namespace
}  // namespace hub::test
