// The "Collect logs" task end to end: the real runtime, real folders in a temporary home, the in-memory
// UI served on the test thread, an injected clock whose 30 s wait ends when the test says so, and a
// recording stand-in for the file manager.

#include "log_bundle/log_collection.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "appcast/release_map.h"
#include "catalogue/app_catalogue.h"
#include "handlers/handlers.h"
#include "log_tree.h"
#include "platform/platform.h"
#include "platform/system_info.h"
#include "support/log_capture.h"
#include "support/memory_ui_port.h"
#include "support/test_core.h"

namespace hub::log_bundle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FIXED_NOW;
using test::write_file;

// The wall clock stands still at `now`; the clear wait is recorded and lasts until release().
class TestClock final : public CollectionClock {
 public:
  // Passing broken makes now() throw, and the task must turn that into a failure text.
  explicit TestClock(std::chrono::system_clock::time_point now, bool broken = false)
      : now_(now), broken_(broken) {}
  std::chrono::system_clock::time_point now() override {
    if (broken_) throw std::runtime_error("the clock broke");
    return now_;
  }
  // Records the delay, then polls every millisecond on the coroutine's own executor until
  // release(). The wait therefore ends only when the test allows it, while closures keep being
  // served.
  asio::awaitable<void> wait(std::chrono::steady_clock::duration delay) override {
    {
      std::lock_guard lock(mutex_);
      waits_.push_back(delay);
    }
    asio::steady_timer tick(co_await asio::this_coro::executor);
    while (!released_.load()) {
      tick.expires_after(1ms);
      co_await tick.async_wait(asio::use_awaitable);
    }
  }
  void release() { released_.store(true); }
  // Copies the list under the mutex, so polling from the test does not race with wait() appending.
  std::vector<std::chrono::steady_clock::duration> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  std::chrono::system_clock::time_point now_;
  bool broken_;
  // Atomic because release() and the polling loop may run on different threads.
  std::atomic<bool> released_{false};
  mutable std::mutex mutex_;
  std::vector<std::chrono::steady_clock::duration> waits_;
};

// The in-memory UI, also keeping every change of the two properties log collection writes.
class RecordingUiPort final : public test::MemoryUiPort {
 public:
  // Records each status text before passing it on, so the order of status and busy changes can be
  // checked.
  void set(UiText p, std::string v) override {
    if (p == UiText::StatusText) history.push_back("status=" + v);
    MemoryUiPort::set(p, std::move(v));
  }
  // Only the CollectingLogs flag is recorded, as "busy=1" or "busy=0".
  void set(UiFlag p, bool v) override {
    if (p == UiFlag::CollectingLogs) history.push_back(v ? "busy=1" : "busy=0");
    MemoryUiPort::set(p, v);
  }
  using MemoryUiPort::get;
  std::vector<std::string> history;
};

AppEntry app(std::string id, std::string name) {
  AppEntry e;
  e.id = std::move(id);
  e.name = std::move(name);
  return e;
}

class LogCollection : public test::LogTree {
 protected:
  void SetUp() override {
    LogTree::SetUp();
    (void)test::LogCapture::get();
    ui_ = std::make_shared<RecordingUiPort>();
    core_.emplace(ui_);
    // ctx_ points into the core, so TearDown clears it before resetting the core.
    ctx_ = &core_->context();
  }
  void TearDown() override {
    ctx_ = nullptr;
    core_.reset();
  }

  // Starts a collection; the flag turns true when the task has ended.
  std::shared_ptr<std::atomic<bool>> start(std::shared_ptr<TestClock> clock) {
    // The task shares the clock, so the test keeps its own handle for release().
    return core_->spawn(run_log_collection(*ctx_, std::move(clock)));
  }
  // Serves posted closures on this thread until `until` holds (fails the test after 60 s).
  template <class Pred>
  void serve_until(Pred until) {
    ASSERT_TRUE(core_->serve_until(until, 60s)) << "gave up waiting";
  }
  // Ends the 30 s wait, then serves until the task reports it has ended.
  void finish(const std::shared_ptr<TestClock>& clock, const std::shared_ptr<std::atomic<bool>>& done) {
    clock->release();
    serve_until([&] { return done->load(); });
  }

  std::string status() const { return ui_->get(UiText::StatusText); }

  std::shared_ptr<RecordingUiPort> ui_;
  std::optional<test::TestCore> core_;
  TaskContext* ctx_ = nullptr;  // the core's context
};

TEST_F(LogCollection, SavesTheZipRevealsItReportsAndClearsTheBannerAfter30Seconds) {
  install("Brindlecot Anvil");
  write_file(roaming_ / "BrindlecotAnvil" / "anvil.log", "anvil\n");
  write_file(local_ / "BrindlecotHub" / "logs" / "hub.log.2024-03-05", "hub log\n");
  ctx_->catalogue->replace({app("anvil", "Brindlecot Anvil"), app("lattice", "Brindlecot Lattice"),
                            app("trestle", "Brindlecot Trestle")});
  ReleaseInfo anvil_release;
  anvil_release.version = "2.4.0";
  ctx_->releases->insert("anvil", anvil_release);
  ReleaseInfo unnamed;
  ctx_->releases->insert("trestle", unnamed);  // a release without a version

  auto clock = std::make_shared<TestClock>(FIXED_NOW);
  auto done = start(clock);
  // Once the wait is recorded, the task has written its final status text.
  serve_until([&] { return !clock->waits().empty(); });

  // The two files, of 6 and 8 bytes, give "2 files, 14 B".
  const std::string saved =
      "Saved " + archive_path().filename().string() + " to the Desktop \u00b7 2 files, 14 B";
  EXPECT_EQ(ui_->history, (std::vector<std::string>{"busy=1", "status=Collecting logs\u2026", "busy=0",
                                                    "status=" + saved}));
  EXPECT_FALSE(ctx_->logs_busy->load());  // cleared before the wait: a new collection may start
  EXPECT_EQ(clock->waits(), std::vector<std::chrono::steady_clock::duration>{std::chrono::seconds(30)});
  EXPECT_TRUE(test::LogCapture::get().has_line(
      "INFO", "BrindlecotHub", "collected 2 log file(s) (14 B) into " + archive_path().string()));

  const auto files = test::zip_files(archive_path());
  const std::string summary = files.at(top() + "/summary.txt");
  // Anvil is installed with no known version, and its latest is 2.4.0. Lattice is neither
  // installed nor released, so both columns are dashes. Trestle's release has an empty version, so
  // its latest column is empty.
  const std::string header = std::string("Brindlecot Hub \u2014 log bundle\n") +
                             "Collected: 2024-03-05 14:07:09 +0530\n"
                             "Hub version: v4.1.2\n"
                             "OS: " +
                             platform::os_description() +
                             "\n"
                             "Machine: LOGS-TEST-PC\n"
                             "\n"
                             "Apps:\n"
                             "  Brindlecot Anvil           installed (version unknown) latest 2.4.0\n"
                             "  Brindlecot Lattice         installed \u2014            latest \u2014\n"
                             "  Brindlecot Trestle         installed \u2014            latest \n"
                             "\n"
                             "Contents (2 files, 14 B).";
  EXPECT_EQ(summary.substr(0, header.size()), header);

  // The zip is selected in the file manager.
  serve_until([&] { return reveals() > 0; });
  // Exactly one reveal is made, and it is of the archive.
  EXPECT_EQ(reveals(), 1u);
  EXPECT_TRUE(revealed(archive_path()));

  finish(clock, done);
  // After release the clear empties the status, and the busy flag stays false.
  EXPECT_EQ(status(), "");
  EXPECT_FALSE(ui_->get(UiFlag::CollectingLogs));
}

TEST_F(LogCollection, NoRecentLogsSavesTheSummaryAndNamesTheFolderWhenNotTheDesktop) {
  remove_desktop();         // no Desktop: the zip goes to the profile folder
  set("COMPUTERNAME", "");  // no Machine line
  const test::RemovedAtEnd removed(profile() / archive_path().filename());
  const fs::path& zip = removed.path;
  auto clock = std::make_shared<TestClock>(FIXED_NOW);
  auto done = start(clock);
  serve_until([&] { return !clock->waits().empty(); });
  // Off the Desktop, the status names the folder the zip went to; with no files, it says the zip
  // holds only the summary.
  EXPECT_EQ(status(), "No recent logs found \u2014 saved " + zip.filename().string() + " (summary only) to " +
                          path_text(profile()));
  EXPECT_TRUE(test::LogCapture::get().has_line("INFO", "BrindlecotHub",
                                               "collected 0 log file(s) (0 B) into " + path_text(zip)));
  const std::string summary = test::zip_files(zip).at(top() + "/summary.txt");
  EXPECT_EQ(summary.find("Machine:"), std::string::npos);
  // With an empty catalogue, the Apps heading is followed directly by the blank line and Contents.
  EXPECT_NE(summary.find("\nApps:\n\nContents (0 files, 0 B)."), std::string::npos) << summary;
  EXPECT_NE(summary.find("\n  (no recent log files found)\n"), std::string::npos);
  finish(clock, done);
}

TEST_F(LogCollection, FailureIsLoggedWholeShownShortAndItsClearFollowsTheText) {
  write_file(archive_path() / "keep.txt", "a folder holds the archive's name");
  auto first_clock = std::make_shared<TestClock>(FIXED_NOW);
  auto first = start(first_clock);
  serve_until([&] { return !first_clock->waits().empty(); });
  const std::string shown = status();
  // The status puts a fixed prefix before the error, and the error log line carries the same text.
  EXPECT_EQ(shown.rfind("Collecting logs failed: zip failed: ", 0), 0u) << shown;
  EXPECT_FALSE(ui_->get(UiFlag::CollectingLogs));
  EXPECT_FALSE(ctx_->logs_busy->load());
  const std::string logged = test::LogCapture::get().text();
  EXPECT_NE(logged.find("ERROR BrindlecotHub: collecting logs failed: zip failed: "), std::string::npos);

  // A second collection within the 30 s fails the same way: the first one's clear finds its own text.
  auto second_clock = std::make_shared<TestClock>(FIXED_NOW);
  auto second = start(second_clock);
  serve_until([&] { return !second_clock->waits().empty(); });
  EXPECT_EQ(status(), shown);
  // The first run's clear empties the status because it still holds the text that run wrote, which
  // the second run wrote again.
  finish(first_clock, first);
  EXPECT_EQ(status(), "");

  // A text that replaced the final one is left alone.
  ui_->set(UiText::StatusText, "something else");
  finish(second_clock, second);
  EXPECT_EQ(status(), "something else");
}

TEST_F(LogCollection, ASecondClickWhileOneRunsDoesNothing) {
  // With the busy flag already set, the task returns at once. It makes no UI change and no wait,
  // leaves the flag set and writes no archive.
  ctx_->logs_busy->store(true);
  auto clock = std::make_shared<TestClock>(FIXED_NOW);
  auto done = start(clock);
  serve_until([&] { return done->load(); });
  EXPECT_TRUE(ui_->history.empty());
  EXPECT_TRUE(clock->waits().empty());
  EXPECT_TRUE(ctx_->logs_busy->load());
  EXPECT_FALSE(fs::exists(archive_path()));
}

TEST_F(LogCollection, AnUnexpectedExceptionStillEndsInAFailureTextAndGivesTheButtonBack) {
  // now() throws, yet the task still writes the failure text with the exception's message, clears
  // busy and waits to clear the text.
  auto clock = std::make_shared<TestClock>(FIXED_NOW, /*broken=*/true);
  auto done = start(clock);
  serve_until([&] { return !clock->waits().empty(); });
  EXPECT_EQ(ui_->history, (std::vector<std::string>{"busy=1", "status=Collecting logs\u2026", "busy=0",
                                                    "status=Collecting logs failed: the clock broke"}));
  EXPECT_FALSE(ctx_->logs_busy->load());
  EXPECT_TRUE(
      test::LogCapture::get().has_line("ERROR", "BrindlecotHub", "collecting logs failed: the clock broke"));
  finish(clock, done);
  EXPECT_EQ(status(), "");
}

TEST_F(LogCollection, TheWindowClosedWhileCollectingStillGetsItsArchive) {
  write_file(local_ / "BrindlecotHub" / "logs" / "hub.log.2024-03-05", "hub log\n");
  auto clock = std::make_shared<TestClock>(FIXED_NOW);
  auto done = start(clock);
  // The test drops its UI handle and closes the window before serving, and the zip is still
  // written with the Hub log and the summary.
  ui_.reset();  // the posted updates find no window
  core_->close_window();
  serve_until([&] { return !clock->waits().empty(); });
  EXPECT_EQ(test::zip_files(archive_path()).size(), 2u);
  finish(clock, done);
}

TEST_F(LogCollection, TheButtonsHandlerStartsACollection) {
  write_file(local_ / "BrindlecotHub" / "logs" / "hub.log.2024-03-05", "hub log\n");
  install_handlers(*ui_, *ctx_);
  ASSERT_TRUE(ui_->invoke(Callback::StartCollectingLogs));
  // The archive's name is not compared with archive_path(). The test matches the status prefix and
  // counts .zip files on the Desktop, and "hub log\n" gives "1 files, 8 B".
  serve_until([&] { return status().rfind("Saved BrindlecotHub-Logs-", 0) == 0; });
  EXPECT_NE(status().find(".zip to the Desktop \u00b7 1 files, 8 B"), std::string::npos) << status();
  std::size_t zips = 0;
  for (const auto& e : fs::directory_iterator(desktop_)) zips += e.path().extension() == ".zip";
  EXPECT_EQ(zips, 1u);
}

TEST(LogHeader, LinesAndColumnsPaddedByCharacters) {
  const std::string name26 = "abcdefghijklmnopqrstuvwxyz";
  // Columns are padded by characters, not bytes. Names fill 26 characters and the installed value
  // 12, each followed by one space, and longer values are kept whole. "Brindlecot — Ünï" is 16
  // characters but 20 bytes, and it still gets 11 spaces.
  const std::tuple<std::string, std::string, std::string, std::string> lines[] = {
      {"Brindlecot Anvil", "2.3.1", "2.4.0",
       "  Brindlecot Anvil           installed 2.3.1        latest 2.4.0\n"},
      {name26, "\u2014", "\u2014", "  " + name26 + " installed \u2014            latest \u2014\n"},
      {name26 + "!", "1.0", "1.0", "  " + name26 + "! installed 1.0          latest 1.0\n"},
      {"Brindlecot \u2014 \u00dcn\u00ef", "(version unknown)", "",
       "  Brindlecot \u2014 \u00dcn\u00ef           installed (version unknown) latest \n"},
  };
  for (const auto& [name, installed, latest, want] : lines) {
    EXPECT_EQ(format_app_line(name, installed, latest), want) << name;
  }

  // No installed record gives a dash. A record with an empty or missing version gives "(version
  // unknown)".
  EXPECT_EQ(installed_column(std::nullopt), "\u2014");
  EXPECT_EQ(installed_column(InstalledApp{fs::path("/x.exe"), std::string("3.1")}), "3.1");
  EXPECT_EQ(installed_column(InstalledApp{fs::path("/x.exe"), std::string()}), "(version unknown)");
  EXPECT_EQ(installed_column(InstalledApp{}), "(version unknown)");
  ReleaseMap::Snapshot releases;
  releases["a"].version = "";
  releases["b"].version = "9";
  // An empty release version gives an empty column and a missing id gives a dash. The lookup is
  // case-sensitive, so "B" finds nothing.
  EXPECT_EQ(latest_column(releases, "a"), "");
  EXPECT_EQ(latest_column(releases, "b"), "9");
  EXPECT_EQ(latest_column(releases, "B"), "\u2014");

  HeaderFacts facts{"2024-03-05 14:07:09 +0530", "Some OS 1 (x86_64)", "PC-1", {{"A", "\u2014", "2"}}};
  const std::string base =
      "Brindlecot Hub \u2014 log bundle\nCollected: 2024-03-05 14:07:09 +0530\n"
      "Hub version: v4.1.2\nOS: Some OS 1 (x86_64)\n";
  const std::string apps = "\nApps:\n  A                          installed \u2014            latest 2\n";
  EXPECT_EQ(format_log_header(facts), base + "Machine: PC-1\n" + apps);
  // The Machine line is left out when the name is missing, empty or not valid UTF-8.
  for (std::optional<std::string> machine : {std::optional<std::string>(), std::optional<std::string>(""),
                                             std::optional<std::string>("bad\xff")}) {
    facts.machine = machine;
    EXPECT_EQ(format_log_header(facts), base + apps);
  }
  facts.apps.clear();
  // With no apps, the header ends at the Apps heading.
  EXPECT_EQ(format_log_header(facts), base + "\nApps:\n");
}

}  // namespace
}  // namespace hub::log_bundle
