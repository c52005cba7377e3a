/*
 * Runs load_release_notes against the fixture's local HTTP server and checks what it leaves in the
 * UI state. Each load is tied to the number begin_notes_request returned. While that number is
 * still the latest, the page is fetched and turned into blocks, and the overlay opens with its
 * title and with the loading flag cleared. A page that fails, or that yields no block, gets a
 * single fallback body block instead, and once a newer request has begun the load leaves the
 * overlay as it is.
 */
#include <gtest/gtest.h>

#include "notes/release_notes.h"
#include "support/core_fixture.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

class LoadReleaseNotes : public CoreFixture {
 protected:
  // Runs the whole load through run_task, using the server's URL for path, a fixed title, and the
  // request number the caller got from begin_notes_request.
  void load(std::string path, std::uint64_t request) {
    run_task(
        load_release_notes(context_->client, context_->window, server_.url(path), "Anvil 2.3.0", request));
  }
};

TEST_F(LoadReleaseNotes, ConvertsThePageAndSetsTheFourProperties) {
  server_.route("/notes.html", HttpResponse{200, "<h1>What&apos;s new</h1><ul><li>Faster</li></ul>"});
  const auto request = begin_notes_request();
  load("/notes.html", request);
  EXPECT_TRUE(ui_->get(UiFlag::ReleaseNotesOpen));
  EXPECT_FALSE(ui_->get(UiFlag::ReleaseNotesLoading));
  EXPECT_EQ(ui_->get(UiText::ReleaseNotesTitle), "Anvil 2.3.0");
  EXPECT_EQ(ui_->release_notes(),
            (std::vector<NotesBlock>{{NotesBlock::Heading, "What's new"}, {NotesBlock::ListItem, "Faster"}}));
  // Counts every time the notes model was set; a single load sets it once.
  EXPECT_EQ(ui_->release_notes_models_set(), 1u);
}

TEST_F(LoadReleaseNotes, FailuresAndEmptyPagesShowTheFallbackBlock) {
  const std::vector<NotesBlock> fallback{{NotesBlock::Body, "Could not load release notes."}};
  server_.route("/404", HttpResponse{404, "<p>not found page</p>"});
  server_.route("/tags-only", HttpResponse{200, "<html><body><p> </p></body></html>"});
  // Each path begins its own request, so each load is the current one. The 404 fails on its
  // status, and the page of tags holds only a space, which converts to no block.
  for (const char* path : {"/404", "/tags-only"}) {
    load(path, begin_notes_request());
    EXPECT_EQ(ui_->release_notes(), fallback) << path;
  }
}

TEST_F(LoadReleaseNotes, ALateLoadDoesNotReopenOrOverwriteTheOverlay) {
  server_.route("/notes.html", HttpResponse{200, "<p>old notes</p>"});
  const auto request = begin_notes_request();
  // The user closed the overlay (or opened another application's notes) before the load finished.
  begin_notes_request();
  load("/notes.html", request);
  EXPECT_FALSE(ui_->get(UiFlag::ReleaseNotesOpen));
  // No model was set at all, so the stale page never reached the overlay.
  EXPECT_EQ(ui_->release_notes_models_set(), 0u);
}

}  // namespace
}  // namespace hub::test
