/*
 * Tests that a BlockingPool starts threads only when jobs arrive and never runs more at once than
 * its maximum. With one thread, jobs run in posting order, and an idle thread ends after the idle
 * limit. stop destroys queued jobs on the caller, and join waits for the running job. Threads are
 * counted both through thread_count() and by the names listed under /proc/self/task, so each test
 * gives its pool a name of its own. The last test checks that a Runtime at rest has only its named
 * workers.
 */
#include "runtime/blocking_pool.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.h"

namespace hub {
namespace {

using namespace std::chrono_literals;

// How many of this process's threads carry each name (as /proc shows them).
std::map<std::string, int> thread_names() {
  // Each task's comm file holds the thread name and a newline, which getline drops. Linux keeps at
  // most 15 characters of a name, and every name used here is shorter. With the error_code
  // overload, a directory that cannot be listed gives an empty map rather than an exception.
  std::map<std::string, int> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(e.path() / "comm");
    std::string name;
    std::getline(in, name);
    ++out[name];
  }
  return out;
}

// cond is checked before the clock, so a cond that turns true just at the deadline still returns
// true.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A gate that blocking jobs wait at until the test opens it.
struct Gate {
  std::promise<void> open;
  // A shared_future lets each job hold its own copy and wait on it, and the single set_value on
  // open releases them all.
  std::shared_future<void> opened = open.get_future().share();
};

TEST(BlockingPool, StartsThreadsOnlyForWorkAndNoMoreThanItsMaximum) {
  BlockingPool pool(3, "pool-test-a");
  EXPECT_EQ(pool.thread_count(), 0u);
  EXPECT_EQ(thread_names().count("pool-test-a"), 0u);

  Gate gate;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i) {
    pool.post([&, opened = gate.opened] {
      // Records the peak concurrency. compare_exchange_weak reloads seen on failure, so a job at
      // now=3 with seen=2 stores 3, while a job at now=2 that sees 3 stops.
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      opened.wait();
      --running;
      ++done;
    });
  }
  // Five jobs against a maximum of three: with the gate closed, three block inside their jobs and
  // two stay queued.
  ASSERT_TRUE(wait_until([&] { return running.load() == 3; }));
  EXPECT_EQ(pool.thread_count(), 3u);
  EXPECT_EQ(thread_names()["pool-test-a"], 3);
  gate.open.set_value();
  ASSERT_TRUE(wait_until([&] { return done.load() == 5; }));
  // A peak of exactly 3 shows that the queued jobs waited rather than getting extra threads.
  EXPECT_EQ(most.load(), 3);
  EXPECT_EQ(pool.thread_count(), 3u);  // idle, within the idle limit
}

TEST(BlockingPool, OneThreadRunsJobsInPostingOrderAndIdleThreadsEnd) {
  // The third argument, a 100 ms idle limit, lets the test see the thread end quickly.
  BlockingPool pool(1, "pool-test-b", 100ms);
  std::mutex mu;
  std::vector<int> order;
  for (int i = 0; i < 20; ++i) {
    pool.post([&, i] {
      std::lock_guard lock(mu);
      order.push_back(i);
    });
  }
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(mu);
    return order.size() == 20;
  }));
  // A single thread must take the jobs in the order they were posted.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  // Nothing more to do: the thread ends after the idle limit, and work later starts a new one.
  ASSERT_TRUE(wait_until([&] { return pool.thread_count() == 0; }));
  // An exited thread leaves the kernel's list a moment after thread_count() drops, so this is
  // polled as well.
  EXPECT_TRUE(wait_until([] { return thread_names().count("pool-test-b") == 0; }));
  std::promise<void> ran;
  pool.post([&] { ran.set_value(); });
  // With no thread left, this post has to start a new one.
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

TEST(BlockingPool, StopDropsQueuedJobsOnTheCallerAndJoinWaitsForTheRunningOne) {
  // With a maximum of one thread, the second job stays queued behind the sleeping one.
  BlockingPool pool(1, "pool-test-c");
  std::promise<void> started;
  std::atomic<bool> finished{false};
  pool.post([&] {
    started.set_value();
    std::this_thread::sleep_for(200ms);
    finished = true;
  });
  // Waiting for started makes sure the Probe is posted while the first job runs, so it is queued
  // and not running.
  ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);

  // A queued job that is move-only and records where it was destroyed.
  struct Probe {
    std::shared_ptr<std::thread::id> destroyed_on;
    std::shared_ptr<bool> ran;
    std::unique_ptr<int> move_only = std::make_unique<int>(0);
    Probe(std::shared_ptr<std::thread::id> d, std::shared_ptr<bool> r)
        : destroyed_on(std::move(d)), ran(std::move(r)) {}
    // The defaulted move leaves the source's shared_ptr null, so only the last owner's destructor
    // records a thread id.
    Probe(Probe&&) = default;
    ~Probe() {
      if (destroyed_on) *destroyed_on = std::this_thread::get_id();
    }
    void operator()() { *ran = true; }
  };
  auto destroyed_on = std::make_shared<std::thread::id>();
  auto ran = std::make_shared<bool>(false);
  pool.post(Probe(destroyed_on, ran));

  pool.stop();
  // stop destroyed the queued Probe on this thread, before returning.
  EXPECT_EQ(*destroyed_on, std::this_thread::get_id());
  pool.join();
  // join returns only after the 200 ms job has set finished.
  EXPECT_TRUE(finished);
  EXPECT_FALSE(*ran);
  EXPECT_EQ(pool.thread_count(), 0u);
  pool.post([ran] { *ran = true; });  // dropped after stop
  EXPECT_FALSE(*ran);
}

// At rest the runtime keeps only its named workers; the blocking pool has no thread until a job runs.
TEST(RuntimeThreads, AtRestOnlyTheWorkersRun) {
  ASSERT_EQ(thread_names().count("hub-worker"), 0u);
  auto rt = Runtime::create(4, 16);
  ASSERT_TRUE(rt.ok()) << rt.error();
  ASSERT_TRUE(wait_until([] { return thread_names()["hub-worker"] == 4; }));
  EXPECT_EQ(thread_names().count("hub-blocking"), 0u);
  EXPECT_EQ(rt.value()->blocking_pool().thread_count(), 0u);
  rt.value()->release();
  EXPECT_TRUE(wait_until([] { return thread_names().count("hub-worker") == 0; }));
}

}  // namespace
}  // namespace hub
