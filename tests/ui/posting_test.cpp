#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qt_post_target.h"
#include "qt_ui_port.h"
#include "ui_bridge.h"

namespace hub::ui {
namespace {

// Counts its own destruction: stands for a payload, e.g. a one-shot completion.
struct Payload {
  Payload(std::shared_ptr<std::atomic<int>> r, std::string t) : released(std::move(r)), text(std::move(t)) {}
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;
  ~Payload() { ++*released; }
  std::shared_ptr<std::atomic<int>> released;
  std::string text;
};

class Posting : public testing::Test {
 protected:
  void SetUp() override {
    bridge_ = std::make_unique<UiBridge>();
    port_ = std::make_shared<QtUiPort>(bridge_.get(), nullptr);
    window_ = WeakWindow(std::this_thread::get_id(), port_);
    target_ = std::make_unique<QtPostTarget>();
  }
  void TearDown() override { target_->close(); }

  std::unique_ptr<UiBridge> bridge_;
  std::shared_ptr<UiPort> port_;
  WeakWindow window_;
  std::unique_ptr<QtPostTarget> target_;
};

TEST_F(Posting, PostsFromAnotherThreadRunInOrderWhenTheLoopTurns) {
  target_->open();
  std::vector<std::string> seen;
  std::thread poster([w = window_, &seen] {
    for (const char* text : {"one", "two", "three"}) {
      w.post([text, &seen](UiPort& ui) {
        ui.set(UiText::StatusText, text);
        seen.push_back(ui.get(UiText::StatusText));
      });
    }
  });
  poster.join();
  EXPECT_TRUE(seen.empty());  // nothing runs before events are processed
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(bridge_->property("status_text").toString(), "three");  // the later update wins
}

// A burst of slow closures runs in posting order over several turns of the event loop, so other
// events (a timer here; frames and input in the window) are handled between them; a closure posted
// by a closure runs on a later turn.
TEST_F(Posting, ABurstOfPostsRunsInOrderOverSeveralTurns) {
  target_->open();
  constexpr int BURST = 40;  // 40 x 2 ms, eight turns' worth
  std::vector<int> ran;
  std::thread poster([w = window_, &ran] {
    for (int i = 0; i < BURST; ++i) {
      w.post([i, &ran](UiPort&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ran.push_back(i);
      });
    }
  });
  poster.join();
  int ran_when_the_timer_fired = -1;
  QTimer::singleShot(0, [&] { ran_when_the_timer_fired = static_cast<int>(ran.size()); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == BURST; }, 10000));
  EXPECT_GE(ran_when_the_timer_fired, 0);
  EXPECT_LT(ran_when_the_timer_fired, BURST);
  for (int i = 0; i < BURST; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);

  std::vector<std::string> order;
  window_.post([this, &order](UiPort&) {
    order.push_back("outer");
    window_.post([&order](UiPort&) { order.push_back("inner"); });
  });
  QCoreApplication::processEvents();
  EXPECT_EQ(order, std::vector<std::string>{"outer"});
  QCoreApplication::processEvents();
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(Posting, APostMadeInsideACallbackIsAppliedAfterItReturns) {
  target_->open();
  bool applied_during_callback = true;
  bridge_->set_handler(Callback::CloseReleaseNotes, [&](std::string_view) {
    window_.post([](UiPort& ui) { ui.set(UiFlag::ReleaseNotesOpen, false); });
    applied_during_callback = !bridge_->property("release_notes_open").toBool();
  });
  bridge_->setProperty("release_notes_open", true);
  bridge_->close_release_notes();
  EXPECT_FALSE(applied_during_callback);
  EXPECT_TRUE(bridge_->property("release_notes_open").toBool());
  QCoreApplication::processEvents();
  EXPECT_FALSE(bridge_->property("release_notes_open").toBool());
}

TEST_F(Posting, AClosureFindsNoWindowOnceItIsReleasedAndStillReleasesItsPayload) {
  target_->open();
  auto released = std::make_shared<std::atomic<int>>(0);
  bool ran = false;
  auto payload = std::make_shared<Payload>(released, "late");
  window_.post([payload, &ran](UiPort& ui) {
    ran = true;
    ui.set(UiText::StatusText, payload->text);
  });
  payload.reset();
  port_.reset();  // the window goes before the loop turns
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_EQ(released->load(), 1);
  EXPECT_EQ(bridge_->property("status_text").toString(), "");
}

TEST_F(Posting, AClosureRunsOnlyOnTheUiThreadNamedInTheHandle) {
  target_->open();
  bool ran = false;
  std::thread other([&] {
    // A handle naming another thread as the UI thread: its closures give up.
    WeakWindow wrong(std::this_thread::get_id(), port_);
    wrong.post([&ran](UiPort&) { ran = true; });
  });
  other.join();
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST_F(Posting, WithTheGateClosedAPostIsDroppedAtOnce) {
  auto released = std::make_shared<std::atomic<int>>(0);
  bool ran = false;
  {
    auto payload = std::make_shared<Payload>(released, "x");
    window_.post([payload, &ran](UiPort&) { ran = true; });
  }
  EXPECT_EQ(released->load(), 1);  // the gate was never opened
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST_F(Posting, ClosingTheGateDropsQueuedClosuresAndReleasesTheirPayloads) {
  target_->open();
  auto released = std::make_shared<std::atomic<int>>(0);
  bool ran = false;
  std::thread poster([w = window_, released, &ran] {
    auto payload = std::make_shared<Payload>(released, "queued");
    w.post([payload, &ran](UiPort&) { ran = true; });
  });
  poster.join();
  EXPECT_EQ(released->load(), 0);  // still queued
  target_->close();
  EXPECT_EQ(released->load(), 1);  // dropped unrun, payload released at once
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  // And later posts are dropped too.
  window_.post([&ran](UiPort&) { ran = true; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace hub::ui
