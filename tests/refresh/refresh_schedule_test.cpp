/*
 * Runs the refresh schedule on a virtual clock, so that hours of ticks finish at once and each
 * step is recorded with the second it ran at. Each wait jumps the clock to its due time, and a
 * refresh can push the clock on by a set length to act out a slow run. The first wait due past the
 * horizon throws Stop out of the schedule's coroutine, and the completion handler catches it. This
 * is the only way each run ends, and the run checks that it happened.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <string>
#include <vector>

#include "refresh/refresh_schedule.h"

namespace hub {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A virtual clock: waiting jumps to the due time; the loop is stopped once it waits past the horizon.
class VirtualClock final : public ScheduleClock {
 public:
  struct Stop {};
  // The horizon is counted from start_, so a horizon of 1300 s allows the waits due at 600 s and
  // 1200 s and stops at the one due at 1800 s.
  explicit VirtualClock(Clock::duration horizon) : horizon_(start_ + horizon) {}
  time_point now() override { return now_; }
  asio::awaitable<void> wait_until(time_point due) override {
    if (due > horizon_) throw Stop{};
    // A due time already past leaves the clock where it is. A late tick therefore runs at the
    // current time and does not move the clock backwards.
    if (due > now_) now_ = due;
    co_return;
  }
  void advance(Clock::duration d) { now_ += d; }
  // Seconds since start_. Event names read as offsets, for example "refresh@600".
  long seconds() const { return std::chrono::duration_cast<std::chrono::seconds>(now_ - start_).count(); }

 private:
  time_point start_{Clock::time_point{} + 1000h};
  time_point now_{start_};
  time_point horizon_;
};

struct Recorder {
  VirtualClock& clock;
  std::vector<std::string> events;
  std::vector<Clock::duration> run_lengths;  // how long each refresh takes, in order
  std::size_t runs = 0;

  // The run_lengths entry for this run moves the clock forward by that much. Runs past the end of
  // the list take no time.
  ScheduledStep refresh() {
    return [this]() -> asio::awaitable<void> {
      events.push_back("refresh@" + std::to_string(clock.seconds()));
      if (runs < run_lengths.size()) clock.advance(run_lengths[runs]);
      ++runs;
      co_return;
    };
  }
  ScheduledStep announcements() {
    return [this]() -> asio::awaitable<void> {
      events.push_back("announcements@" + std::to_string(clock.seconds()));
      co_return;
    };
  }
};

std::vector<std::string> run(Clock::duration horizon, std::vector<Clock::duration> lengths) {
  VirtualClock clock(horizon);
  Recorder rec{clock, {}, std::move(lengths)};
  asio::io_context io;
  bool stopped = false;
  asio::co_spawn(io, run_refresh_schedule(clock, REFRESH_PERIOD, rec.refresh(), rec.announcements()),
                 [&](std::exception_ptr e) {
                   try {
                     if (e) std::rethrow_exception(e);
                   } catch (const VirtualClock::Stop&) {
                     stopped = true;
                   }
                 });
  io.run();
  EXPECT_TRUE(stopped);
  return rec.events;
}

TEST(RefreshSchedule, TwoRunsIn1300Seconds) {
  EXPECT_EQ(run(1300s, {}), (std::vector<std::string>{"refresh@600", "announcements@600", "refresh@1200",
                                                      "announcements@1200"}));
}

// The first refresh takes 1 s, so the announcements that follow it are logged at 601.
TEST(RefreshSchedule, OverrunIsCaughtUpInABurstOnTheSameGrid) {
  // The run that starts at 1200 s takes 1000 s: the tick due at 1800 s completes at once at 2200 s,
  // then the schedule goes on at 2400 s.
  const auto events = run(2500s, {1s, 1000s, 1s});
  EXPECT_EQ(events, (std::vector<std::string>{"refresh@600", "announcements@601", "refresh@1200",
                                              "announcements@2200", "refresh@2200", "announcements@2201",
                                              "refresh@2400", "announcements@2400"}));
}

// With a horizon of 599 s, the first wait (due at 600 s) already throws, so nothing is recorded.
TEST(RefreshSchedule, NoRunBeforeTheFirstPeriod) {
  EXPECT_TRUE(run(599s, {}).empty());
}

}  // namespace
}  // namespace hub
