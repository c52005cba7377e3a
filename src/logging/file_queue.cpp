#include "logging/file_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/thread.h"

namespace hub::log {

// Shared with the writer thread, which keeps it alive when a shut-down stops waiting for it.
struct FileQueue::State {
  State(DailyFileWriter w, std::size_t cap) : writer(std::move(w)), capacity(cap) {}

  DailyFileWriter writer;  // touched only by the writer thread once started
  const std::size_t capacity;

  std::mutex mu;
  std::condition_variable wake;
  std::deque<std::string> lines;
  bool stopping = false;
  bool started = false;
  std::atomic<std::uint64_t> dropped{0};

  std::mutex done_mu;
  std::condition_variable done_cv;
  bool done = false;

  void run() {
    std::deque<std::string> batch;
    for (;;) {
      bool stop = false;
      {
        std::unique_lock lock(mu);
        wake.wait(lock, [&] { return stopping || !lines.empty(); });
        batch.swap(lines);
        stop = stopping && batch.empty();
      }
      if (stop) break;
      for (const auto& line : batch) (void)writer.write_line(line);
      batch.clear();
    }
    // Nothing is written after a stop: the file is let go now, not when the process ends (the pipeline
    // that holds this queue lives until then). On Windows an open file keeps its folder from being
    // removed.
    writer.close();
    std::lock_guard lock(done_mu);
    done = true;
    done_cv.notify_all();
  }
};

FileQueue::FileQueue(DailyFileWriter writer, std::size_t capacity)
    : state_(std::make_shared<State>(std::move(writer), capacity)) {}

FileQueue::~FileQueue() {
  (void)shutdown();
}

Result<void> FileQueue::start() {
  std::lock_guard lock(state_->mu);
  if (state_->started) return Ok{};
  // The shut-down waits on State::done with a time limit instead of joining.
  if (auto started = platform::start_detached({}, [s = state_] { s->run(); }); !started) {
    return Error{"can't start the log writer thread: " + started.error()};
  }
  state_->started = true;
  return Ok{};
}

bool FileQueue::push(std::string line) noexcept {
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    if (s.stopping || s.lines.size() >= s.capacity) {
      s.dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    s.lines.push_back(std::move(line));
  }
  s.wake.notify_one();
  return true;
}

std::uint64_t FileQueue::dropped() const noexcept {
  return state_->dropped.load(std::memory_order_relaxed);
}

std::size_t FileQueue::queued() const noexcept {
  std::lock_guard lock(state_->mu);
  return state_->lines.size();
}

bool FileQueue::shutdown(std::chrono::milliseconds hand_off, std::chrono::milliseconds finish) noexcept {
  State& s = *state_;
  {
    std::unique_lock lock(s.mu, std::defer_lock);
    const auto deadline = std::chrono::steady_clock::now() + hand_off;
    while (!lock.try_lock()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!s.started) {
      s.stopping = true;
      return true;
    }
    s.stopping = true;
  }
  s.wake.notify_all();
  std::unique_lock lock(s.done_mu);
  return s.done_cv.wait_for(lock, finish, [&] { return s.done; });
}

}  // namespace hub::log
