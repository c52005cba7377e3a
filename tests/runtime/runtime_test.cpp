/*
 * Tests that spawned coroutines run on the Runtime's worker executor. run_blocking moves a job
 * onto the blocking pool, resumes the caller on a worker with the job's value, and rethrows the
 * job's exception, and an exception escaping a task is written to the log. release destroys
 * suspended task frames on the calling thread and waits for a running blocking job while dropping
 * queued ones. After release, a spawned task is destroyed at once. Process thread counts show that
 * blocking threads exist only while jobs are busy.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "logging/crash_report.h"
#include "logging/pipeline.h"
#include "support/process_threads.h"
#include "support/temp_env.h"
#include "support/user_folders.h"

namespace hub {
namespace {

using namespace std::chrono_literals;

// error() is read only when create failed. On failure the EXPECT records the error and nullptr is
// returned.
RuntimeHandle make_runtime(unsigned workers = Runtime::WORKER_THREADS, unsigned blocking = 4) {
  auto rt = Runtime::create(workers, blocking);
  EXPECT_TRUE(rt.ok()) << (rt.ok() ? "" : rt.error());
  return rt.ok() ? rt.value() : nullptr;
}

// Runs its callback when destroyed: stands for whatever a task frame owns.
struct OnDestroy {
  std::function<void()> f;
  explicit OnDestroy(std::function<void()> fn) : f(std::move(fn)) {}
  // Moving empties the source, so only the final owner runs f. A guard moved into a coroutine
  // parameter fires only when that frame is destroyed.
  OnDestroy(OnDestroy&& o) noexcept : f(std::exchange(o.f, nullptr)) {}
  OnDestroy(const OnDestroy&) = delete;
  OnDestroy& operator=(const OnDestroy&) = delete;
  ~OnDestroy() {
    if (f) f();
  }
};

TEST(Runtime, SpawnedTaskRunsOnAWorker) {
  auto rt = make_runtime();
  std::promise<bool> on_worker;
  auto fut = on_worker.get_future();
  // The coroutine holds references to r and p, which stay alive because the test waits on the
  // future before leaving scope.
  auto task = [](Runtime& r, std::promise<bool>& p) -> asio::awaitable<void> {
    p.set_value(r.executor().running_in_this_thread());
    co_return;
  };
  rt->spawn(task(*rt, on_worker));
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(fut.get());
  rt->release();
}

TEST(Runtime, RunBlockingRunsOnThePoolAndResumesOnAWorker) {
  auto rt = make_runtime();
  struct Seen {
    // job_on_worker starts true, so a job that never ran cannot pass the EXPECT_FALSE below.
    bool job_on_worker = true;
    bool resumed_on_worker = false;
    int value = 0;
    std::string error;
  };
  std::promise<Seen> done;
  auto fut = done.get_future();
  auto task = [](Runtime& r, std::promise<Seen>& p) -> asio::awaitable<void> {
    Seen s;
    auto job = [&r, &s] {
      s.job_on_worker = r.executor().running_in_this_thread();
      return 42;
    };
    // The awaited value is what the job returned, here 42.
    s.value = co_await r.run_blocking(job);
    s.resumed_on_worker = r.executor().running_in_this_thread();
    try {
      // The exception is thrown on a pool thread and must come back out of the co_await into this
      // catch.
      auto failing = []() -> int { throw std::runtime_error("disk gone"); };
      (void)co_await r.run_blocking(failing);
    } catch (const std::exception& e) {
      s.error = e.what();
    }
    p.set_value(s);
  };
  rt->spawn(task(*rt, done));
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  const Seen s = fut.get();
  EXPECT_FALSE(s.job_on_worker);
  EXPECT_TRUE(s.resumed_on_worker);
  EXPECT_EQ(s.value, 42);
  EXPECT_EQ(s.error, "disk gone");
  rt->release();
}

TEST(Runtime, ExceptionEscapingATaskIsLogged) {
  namespace fs = std::filesystem;
  const test::TempDir home_dir("hub-runtime-");
  const fs::path& home = home_dir.path();
  const test::ScopedUserFolder data(test::UserFolder::local_app_data, home);
  const test::ScopedEnv filter("BRINDLECOT_LOG", "info");
  crash::CrashGuard no_reports;
  // writer keeps logging installed until it is reset at the end of the test.
  auto writer = log::install_logging(no_reports);
  ASSERT_NE(writer, nullptr);

  auto rt = make_runtime();
  auto task = []() -> asio::awaitable<void> {
    throw std::runtime_error("feed exploded");
    // The co_return makes the lambda a coroutine. Without it, the throw would run at the call
    // task() on this thread, not inside the runtime.
    co_return;
  };
  rt->spawn(task());

  const fs::path dir = home / "BrindlecotHub" / "logs";
  std::string text;
  // Polls up to 250 times 20 ms, that is 5 s. When the folder holds several files, text keeps the
  // last one listed.
  for (int i = 0; i < 250 && text.find("feed exploded") == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      text = ss.str();
    }
  }
  EXPECT_NE(text.find("ERROR BrindlecotHub: a task failed: feed exploded"), std::string::npos) << text;
  rt->release();
  writer.reset();
}

TEST(Runtime, ReleaseDestroysSuspendedTasksAtTheirSuspensionPoint) {
  auto rt = make_runtime();
  std::promise<void> suspended;
  std::atomic<bool> resumed{false};
  std::thread::id destroyed_on;
  bool destroyed = false;
  auto task = [](Runtime& r, std::promise<void>& s, std::atomic<bool>& res,
                 OnDestroy guard) -> asio::awaitable<void> {
    // A one-hour timer keeps the task suspended for the whole test.
    asio::steady_timer t(r.io(), std::chrono::hours(1));
    s.set_value();
    // The catch would swallow a cancellation error. resumed staying false therefore shows that the
    // frame was destroyed and never resumed with an error.
    try {
      co_await t.async_wait(asio::use_awaitable);
    } catch (...) {
    }
    res = true;  // never reached: the frame is destroyed, not resumed
    (void)guard;
  };
  OnDestroy guard{[&] {
    destroyed = true;
    destroyed_on = std::this_thread::get_id();
  }};
  // std::move empties the local guard, so only the frame's copy fires.
  rt->spawn(task(*rt, suspended, resumed, std::move(guard)));
  ASSERT_EQ(suspended.get_future().wait_for(5s), std::future_status::ready);
  rt->release();
  EXPECT_TRUE(destroyed);
  // The frame is destroyed on the thread that called release, not on a worker.
  EXPECT_EQ(destroyed_on, std::this_thread::get_id());
  EXPECT_FALSE(resumed);
  EXPECT_TRUE(rt->released());
}

TEST(Runtime, ReleaseWaitsForTheRunningBlockingJobAndDropsQueuedOnes) {
  // A pool of one thread makes the second job queue behind slow.
  auto rt = make_runtime(Runtime::WORKER_THREADS, 1);
  std::promise<void> started;
  auto started_f = started.get_future();
  auto running_done = std::make_shared<std::atomic<bool>>(false);
  auto queued_ran = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> awaiter_resumed{false};
  std::atomic<int> frames_destroyed{0};

  auto waiter = [](Runtime& r, std::function<void()> job, std::atomic<bool>& resumed,
                   OnDestroy guard) -> asio::awaitable<void> {
    co_await r.run_blocking(std::move(job));
    resumed = true;
    (void)guard;
  };
  std::function<void()> slow = [&started, running_done] {
    started.set_value();
    std::this_thread::sleep_for(300ms);
    *running_done = true;
  };
  std::function<void()> later = [queued_ran] { *queued_ran = true; };
  rt->spawn(waiter(*rt, slow, awaiter_resumed, OnDestroy{[&] { ++frames_destroyed; }}));
  ASSERT_EQ(started_f.wait_for(5s), std::future_status::ready);
  rt->spawn(waiter(*rt, later, awaiter_resumed, OnDestroy{[&] { ++frames_destroyed; }}));
  std::this_thread::sleep_for(50ms);  // let the second job reach the pool's queue

  rt->release();
  // release returned only after the 300 ms job finished.
  EXPECT_TRUE(*running_done);
  EXPECT_FALSE(*queued_ran);
  // Neither awaiter resumes, not even the one whose job completed: release destroys its frame
  // instead.
  EXPECT_FALSE(awaiter_resumed);
  // Both frames are destroyed, the one waiting on the running job and the one whose job was
  // queued.
  EXPECT_EQ(frames_destroyed.load(), 2);
}

TEST(Runtime, SpawnAfterReleaseDropsTheTask) {
  auto rt = make_runtime();
  rt->release();
  rt->release();  // idempotent
  bool destroyed = false;
  auto task = [](OnDestroy g) -> asio::awaitable<void> {
    (void)g;
    co_return;
  };
  rt->spawn(task(OnDestroy{[&] { destroyed = true; }}));
  // A spawn after release destroys the task before it returns.
  EXPECT_TRUE(destroyed);
}

using test::thread_count;

// Polls until the process has n threads (exited threads take a moment to leave the list).
bool settles_at(std::size_t n, std::chrono::milliseconds within = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (thread_count() != n) {
    // Reaching the deadline returns false, so a count that never settles fails the EXPECT instead
    // of hanging.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(RuntimeThreads, AtRestOnlyTheWorkersAndTheBusyBlockingJobsHaveThreads) {
  // A sanitizer runtime (ThreadSanitizer's) starts a helper thread of its own with the process's first
  // thread: one thread started and ended first keeps that helper out of the counts below.
  // (The joined thread leaves the kernel's list a moment after the join: the count is taken once it
  // holds still.)
  std::thread([] {}).join();
  // Samples every 20 ms, up to 50 times, until two reads in a row agree. before is then the
  // settled count.
  std::size_t before = thread_count();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(20ms);
    const std::size_t now = thread_count();
    if (now == before) break;
    before = now;
  }
  auto rt = make_runtime(Runtime::WORKER_THREADS, Runtime::BLOCKING_THREADS);
  ASSERT_TRUE(rt);
  // Creating the runtime adds exactly its workers.
  EXPECT_EQ(thread_count(), before + Runtime::WORKER_THREADS);  // no blocking thread before a job comes

  // Three jobs held busy until released.
  std::promise<void> release_jobs;
  std::shared_future<void> go = release_jobs.get_future().share();
  std::atomic<int> started{0};
  std::atomic<int> resumed{0};
  auto waiter = [](Runtime& r, std::shared_future<void> g, std::atomic<int>& s,
                   std::atomic<int>& res) -> asio::awaitable<void> {
    // Each job copies g and waits on it, so all three stay busy until set_value.
    auto job = [g, &s] {
      ++s;
      g.wait();
    };
    co_await r.run_blocking(job);
    ++res;
  };
  constexpr int BUSY = 3;
  // Each busy job holds one pool thread, so the count rises by exactly BUSY.
  for (int i = 0; i < BUSY; ++i) rt->spawn(waiter(*rt, go, started, resumed));
  for (int i = 0; i < 500 && started < BUSY; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(started.load(), BUSY);
  EXPECT_EQ(thread_count(), before + Runtime::WORKER_THREADS + BUSY);

  release_jobs.set_value();
  for (int i = 0; i < 500 && resumed < BUSY; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(resumed.load(), BUSY);
  // Once the jobs return, their pool threads exit and only the workers remain.
  EXPECT_TRUE(settles_at(before + Runtime::WORKER_THREADS)) << thread_count();

  // The pool grows again on demand.
  auto quick = [](Runtime& r, std::atomic<int>& res) -> asio::awaitable<void> {
    // This job arrives after the pool has emptied, so it needs a new thread.
    co_await r.run_blocking([] {});
    ++res;
  };
  rt->spawn(quick(*rt, resumed));
  for (int i = 0; i < 500 && resumed < BUSY + 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(resumed.load(), BUSY + 1);

  rt->release();
  // release ends the workers as well, bringing the count back to before.
  EXPECT_TRUE(settles_at(before)) << thread_count();
}

}  // namespace
}  // namespace hub
