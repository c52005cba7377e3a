#pragma once
// The runtime's blocking pool: threads for work that may block (file I/O, waiting for a child process,
// a D-Bus call). It starts no thread until work arrives and grows on demand up to a fixed maximum; a
// thread that has had nothing to do for the idle limit ends, so a Hub at rest keeps none.
//
// Jobs run in posting order, each on one of the pool's threads. stop() takes no further jobs and drops
// the queued ones (they are destroyed on the calling thread); join() then waits for the running ones.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace hub {

class BlockingPool {
 public:
  static constexpr std::chrono::milliseconds DEFAULT_IDLE_LIMIT{10000};

  // thread_name: what each thread is called (as the system shows it).
  explicit BlockingPool(unsigned max_threads, std::string thread_name = "hub-blocking",
                        std::chrono::milliseconds idle_limit = DEFAULT_IDLE_LIMIT);
  ~BlockingPool();  // stop(), then join()
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues a job (a callable, possibly move-only). After stop() the job is dropped. Throws
  // std::system_error when no thread runs and none can be started.
  template <class F>
  void post(F&& f) {
    using Fn = std::decay_t<F>;
    if constexpr (std::is_copy_constructible_v<Fn>) {
      post_job(std::function<void()>(std::forward<F>(f)));
    } else {
      auto held = std::make_shared<Fn>(std::forward<F>(f));
      post_job([held] { (*held)(); });
    }
  }

  void stop();
  void join();

  // Threads alive right now (running a job or idle within the idle limit).
  std::size_t thread_count() const;

 private:
  void post_job(std::function<void()> job);
  void run();
  void reap_locked(std::vector<std::thread>& out);

  const unsigned max_threads_;
  const std::string thread_name_;
  const std::chrono::milliseconds idle_limit_;

  mutable std::mutex mu_;
  std::condition_variable work_;    // a job arrived, or stop
  std::condition_variable ended_;   // a thread ended
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;  // alive, by their std::thread
  std::vector<std::thread> retired_;  // ended on their own; joined by the next post or join
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace hub
