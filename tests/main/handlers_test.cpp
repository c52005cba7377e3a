/*
 * Exercises the UI callbacks that install_handlers registers, using the RefreshFixture's ui_,
 * context_, posts_ and server_. Each test invokes a Callback on ui_, then calls
 * posts_.run_pending() so that work posted back to the UI is applied before flags, texts and
 * release-notes blocks are read. Release notes are served from server_ routes with a set reply
 * delay. That delay lets tests close the overlay, or ask for another app, while a load is still
 * running. The launch test writes a shell script where the app's executable is looked for under
 * ProgramFiles, then waits for the marker file the script creates.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "appcast/release_map.h"
#include "catalogue/app_catalogue.h"
#include "main/handlers.h"
#include "refresh/refresh_fixture.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

class ReleaseNotesHandlers : public RefreshFixture {
 protected:
  void SetUp() override {
    RefreshFixture::SetUp();
    // The handlers are installed only after the base SetUp has created ui_ and context_, because
    // this call dereferences both.
    install_handlers(*ui_, *context_);
  }
  void add_app(std::string id, std::string name) {
    // replace takes the whole list, so the current entries are copied and the new one appended,
    // and apps added earlier stay in the catalogue.
    auto entries = context_->catalogue->entries();
    AppEntry e;
    e.id = std::move(id);
    e.name = std::move(name);
    entries.push_back(e);
    context_->catalogue->replace(entries);
  }
  // Every release gets the same download URL; the tests vary only the version and the notes link,
  // where nullopt and an empty string both lead to the fallback block.
  ReleaseInfo release(std::string version, std::optional<std::string> link) {
    ReleaseInfo r;
    r.version = std::move(version);
    r.url = "https://download.example/x.exe";
    r.release_notes_link = std::move(link);
    return r;
  }
  // Serves posts until the overlay stops loading (or the limit passes).
  void settle() {
    // Polls every 2ms until the loading flag clears, for at most 5s, so a load that never ends
    // fails the following checks instead of hanging the test.
    const auto until = std::chrono::steady_clock::now() + 5s;
    do {
      posts_.run_pending();
      std::this_thread::sleep_for(2ms);
    } while (ui_->get(UiFlag::ReleaseNotesLoading) && std::chrono::steady_clock::now() < until);
    // One more run after the loop applies anything posted during the last sleep.
    posts_.run_pending();
  }
};

TEST_F(ReleaseNotesHandlers, KnownReleaseWithLinkOpensLoadingThenShowsTheBlocks) {
  add_app("anvil", "Brindlecot Anvil");
  // The 100ms reply delay keeps the load running, so the first run_pending still sees the overlay
  // loading; the name "Brindlecot Anvil" shows in the title as "Anvil" followed by the version.
  server_.route("/n.html", HttpResponse{200, "<p>Fixed things</p>", {}, 100ms});
  context_->releases->insert("anvil", release("2.3.0", server_.url("/n.html")));
  ui_->invoke(Callback::ShowReleaseNotes, "anvil");
  posts_.run_pending();
  EXPECT_TRUE(ui_->get(UiFlag::ReleaseNotesOpen));
  EXPECT_TRUE(ui_->get(UiFlag::ReleaseNotesLoading));
  EXPECT_EQ(ui_->get(UiText::ReleaseNotesTitle), "Anvil 2.3.0");
  settle();
  EXPECT_EQ(ui_->release_notes(), (std::vector<NotesBlock>{{NotesBlock::Body, "Fixed things"}}));
}

// Each case has no release, a release without a link, or an empty link, so the overlay opens
// already loaded with the fallback block; the last two names show that a name of only the prefix
// and spaces, and a lower-case prefix, stay unchanged in the title.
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
    // Ids app0, app1 and so on give each case its own catalogue entry, since apps accumulate
    // across cases.
    const std::string id = "app" + std::to_string(n++);
    add_app(id, c.name);
    if (c.rel) context_->releases->insert(id, *c.rel);
    ui_->invoke(Callback::ShowReleaseNotes, id);
    posts_.run_pending();
    EXPECT_TRUE(ui_->get(UiFlag::ReleaseNotesOpen)) << c.name;
    EXPECT_FALSE(ui_->get(UiFlag::ReleaseNotesLoading)) << c.name;
    EXPECT_EQ(ui_->get(UiText::ReleaseNotesTitle), c.title);
    EXPECT_EQ(ui_->release_notes(), (std::vector<NotesBlock>{{NotesBlock::Body, "No release notes available."}}))
        << c.name;
  }
}

TEST_F(ReleaseNotesHandlers, UnknownIdChangesNothing) {
  ui_->invoke(Callback::ShowReleaseNotes, "nope");
  posts_.run_pending();
  EXPECT_FALSE(ui_->get(UiFlag::ReleaseNotesOpen));
  // Counts how often notes were set at all, so the check also fails if the handler sets an empty
  // list.
  EXPECT_EQ(ui_->release_notes_models_set(), 0u);
}

TEST_F(ReleaseNotesHandlers, ClosingBeforeTheLoadEndsKeepsTheOverlayClosed) {
  add_app("anvil", "Brindlecot Anvil");
  // The 300ms delay makes sure the close comes while the request is still unanswered.
  server_.route("/n.html", HttpResponse{200, "<p>late</p>", {}, 300ms});
  context_->releases->insert("anvil", release("2.3.0", server_.url("/n.html")));
  ui_->invoke(Callback::ShowReleaseNotes, "anvil");
  posts_.run_pending();
  ui_->invoke(Callback::CloseReleaseNotes);
  // Waiting for the request shows the load really started, so the checks below cover a result that
  // arrives after the close.
  ASSERT_TRUE(server_.wait_for_requests(1, 5s));
  // Give the load time to finish and post.
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < until) {
    posts_.run_pending();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(ui_->get(UiFlag::ReleaseNotesOpen));
  EXPECT_EQ(ui_->get(UiText::ReleaseNotesTitle), "");
  EXPECT_TRUE(ui_->release_notes().empty());
}

// Both shows run before any post is applied; anvil's 400ms load finishes after lattice's notes are
// shown and must be discarded, leaving lattice's title without a version (it has no release) and
// the fallback block.
TEST_F(ReleaseNotesHandlers, ALaterRequestForAnotherAppIsNotOverwritten) {
  add_app("anvil", "Brindlecot Anvil");
  add_app("lattice", "Brindlecot Lattice");
  server_.route("/slow.html", HttpResponse{200, "<p>anvil notes</p>", {}, 400ms});
  context_->releases->insert("anvil", release("2.3.0", server_.url("/slow.html")));
  ui_->invoke(Callback::ShowReleaseNotes, "anvil");
  ui_->invoke(Callback::ShowReleaseNotes, "lattice");
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < until) {
    posts_.run_pending();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(ui_->get(UiText::ReleaseNotesTitle), "Lattice");
  EXPECT_EQ(ui_->release_notes(), (std::vector<NotesBlock>{{NotesBlock::Body, "No release notes available."}}));
}

}  // namespace
}  // namespace hub::test

namespace hub::test {
namespace {

using namespace std::chrono_literals;

// Every test starts with one catalogue app, id "alpha", named "Brindlecot Alpha".
class LaunchHandler : public RefreshFixture {
 protected:
  void SetUp() override {
    RefreshFixture::SetUp();
    install_handlers(*ui_, *context_);
    AppEntry e;
    e.id = "alpha";
    e.name = "Brindlecot Alpha";
    context_->catalogue->replace({e});
  }
  // ProgramFiles belongs to the whole process, so it is cleared here to keep a value set by one
  // test from reaching later tests.
  void TearDown() override {
    ::unsetenv("ProgramFiles");
    RefreshFixture::TearDown();
  }
};

TEST_F(LaunchHandler, StartsTheDetectedExecutable) {
  const auto root = home_ / "programs";
  const auto marker = home_ / "launched";
  std::filesystem::create_directories(root / "Brindlecot Alpha");
  // The executable is looked for at <ProgramFiles>/<name>/<name>.exe; the test writes a shell
  // script there that creates the marker file.
  const auto exe = root / "Brindlecot Alpha" / "Brindlecot Alpha.exe";
  {
    std::ofstream out(exe);
    out << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  }
  // owner_all adds execute permission, so the script can be started.
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  ::setenv("ProgramFiles", root.c_str(), 1);
  ui_->invoke(Callback::LaunchApp, "alpha");
  // The started program runs on its own, so the test polls for the marker for up to 5s instead of
  // checking right after the invoke.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace hub::test
