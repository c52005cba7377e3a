#pragma once
// The runtime's blocking pool: threads for work that may block, started when work comes and ended
// once they have been idle for a while, so that at rest the pool has no thread at all.

#include <chrono>
#include <memory>
#include <utility>

namespace hub {

class BlockingPool {
 public:
  // At most max_threads run at once (further jobs wait in order); a thread that finds no job for
  // keep_idle ends.
  BlockingPool(unsigned max_threads, std::chrono::milliseconds keep_idle);
  ~BlockingPool();  // as shutdown()
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues f (a move-only callable is fine) to run on a pool thread, starting one when no idle thread
  // is left for it. After shutdown() f is dropped unrun. A thread that can't be started while the pool
  // has none is a fatal error (the job could never run).
  template <class F>
  void post(F f) {
    submit(std::make_unique<JobImpl<F>>(std::move(f)));
  }

  // Drops the queued jobs unrun (on the calling thread), then waits for the running ones to finish.
  // Idempotent; must not be called from a pool thread.
  void shutdown() noexcept;

  struct State;

  struct Job {
    virtual ~Job() = default;
    virtual void run() = 0;
  };

 private:
  template <class F>
  struct JobImpl final : Job {
    explicit JobImpl(F fn) : f(std::move(fn)) {}
    void run() override { f(); }
    F f;
  };

  void submit(std::unique_ptr<Job> job);

  std::shared_ptr<State> state_;
};

}  // namespace hub
