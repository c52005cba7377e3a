#include "runtime/blocking_pool.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "logging/log.h"
#include "platform/thread.h"

namespace hub {

// Shared with the pool's threads, each of which keeps it alive until it has ended.
struct BlockingPool::State {
  State(unsigned max, std::chrono::milliseconds keep) : max_threads(max == 0 ? 1 : max), keep_idle(keep) {}

  const unsigned max_threads;
  const std::chrono::milliseconds keep_idle;

  std::mutex mu;
  std::condition_variable work;    // a job came, or stop
  std::condition_variable exited;  // a thread ended
  std::deque<std::unique_ptr<Job>> queue;
  unsigned threads = 0;  // started and not ended
  unsigned idle = 0;     // waiting for a job
  bool stopping = false;

  static void serve(const std::shared_ptr<State>& self) {
    State& s = *self;
    std::unique_lock lock(s.mu);
    for (;;) {
      if (!s.queue.empty()) {
        std::unique_ptr<Job> job = std::move(s.queue.front());
        s.queue.pop_front();
        lock.unlock();
        try {
          job->run();
        } catch (...) {
          // the job's own business; the thread goes on
        }
        job.reset();
        lock.lock();
        continue;
      }
      if (s.stopping) break;
      ++s.idle;
      const bool woken = s.work.wait_for(lock, s.keep_idle, [&] { return s.stopping || !s.queue.empty(); });
      --s.idle;
      if (!woken) break;  // idle for keep_idle: this thread is not needed
    }
    --s.threads;
    lock.unlock();
    s.exited.notify_all();
  }
};

BlockingPool::BlockingPool(unsigned max_threads, std::chrono::milliseconds keep_idle)
    : state_(std::make_shared<State>(max_threads, keep_idle)) {}

BlockingPool::~BlockingPool() {
  shutdown();
}

void BlockingPool::submit(std::unique_ptr<Job> job) {
  State& s = *state_;
  bool start = false;
  {
    std::lock_guard lock(s.mu);
    if (s.stopping) return;  // job dropped here, outside the lock
    s.queue.push_back(std::move(job));
    // Each idle thread takes one job; a job beyond them gets a thread of its own while the cap allows.
    if (s.queue.size() > s.idle && s.threads < s.max_threads) {
      ++s.threads;
      start = true;
    }
  }
  if (!start) {
    s.work.notify_one();
    return;
  }
  auto started = platform::start_detached({}, [self = state_] { State::serve(self); });
  if (started) return;
  bool none_left = false;
  {
    std::lock_guard lock(s.mu);
    --s.threads;
    none_left = s.threads == 0;
  }
  s.exited.notify_all();
  // With another thread alive the job waits for it; with none it could never run.
  if (none_left) log::fatal("a blocking-pool thread could not be started: " + started.error());
}

void BlockingPool::shutdown() noexcept {
  State& s = *state_;
  std::deque<std::unique_ptr<Job>> dropped;
  std::unique_lock lock(s.mu);
  s.stopping = true;
  dropped.swap(s.queue);
  lock.unlock();
  s.work.notify_all();
  dropped.clear();  // their awaiting task frames go with them, here
  lock.lock();
  s.exited.wait(lock, [&] { return s.threads == 0; });
}

}  // namespace hub
