#pragma once
// The task runtime: an Asio io_context served by a fixed number of worker threads, and a separate
// blocking pool for work that may block (file I/O, waiting for a child, registry reads). The pool starts
// its threads on demand and lets them end when idle: at rest the runtime has only its workers.
// Tasks are C++20 coroutines (asio::awaitable<void>).
//
// Shut-down (release()) stops the io_context, joins the workers, lets blocking jobs that already run
// finish (queued ones are dropped), then destroys the io_context: suspended task frames are destroyed
// at their suspension point on the calling thread, and nothing waits for network transfers.

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"
#include "runtime/blocking_pool.h"

namespace hub {

class Runtime {
 public:
  static constexpr unsigned WORKER_THREADS = 4;
  // Most threads the blocking pool runs at once. Jobs there may wait for a long time (an installer
  // run), so the pool may grow larger than the worker set.
  static constexpr unsigned BLOCKING_THREADS = 16;
  // How long an idle blocking-pool thread waits for the next job before it ends.
  static constexpr std::chrono::milliseconds BLOCKING_KEEP_IDLE{200};

  // Builds the runtime; fails with an error text when a thread cannot be started.
  static Result<std::shared_ptr<Runtime>> create(unsigned workers = WORKER_THREADS,
                                                 unsigned blocking_threads = BLOCKING_THREADS);

  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() noexcept { return *io_; }
  asio::io_context::executor_type executor() noexcept { return io_->get_executor(); }
  BlockingPool& blocking_pool() noexcept { return *pool_; }

  // Spawns a task. The handle is dropped: nothing waits for it. An exception that escapes the task is
  // logged at ERROR under the Hub's target (task bodies are expected to catch their own).
  // After release() the task is dropped unstarted.
  void spawn(asio::awaitable<void> task);

  // Runs f on a blocking-pool thread and resumes the awaiting task on a worker with its result; an
  // exception thrown by f is rethrown in the task. f owns its inputs: the awaiting task may be gone
  // (cancelled at shut-down) by the time f finishes.
  template <class F>
  asio::awaitable<std::invoke_result_t<F>> run_blocking(F f) {
    using R = std::invoke_result_t<F>;
    auto state = std::make_shared<BlockingState<R>>();
    auto initiate = [pool = &*pool_, io = io_->get_executor(), state](auto handler, F job) {
      auto run = [h = std::move(handler), job = std::move(job), state, io]() mutable {
        try {
          if constexpr (std::is_void_v<R>) {
            job();
          } else {
            state->value.emplace(job());
          }
        } catch (...) {
          state->error = std::current_exception();
        }
        // Hand the completion back to the task's own executor.
        auto ex = asio::get_associated_executor(h, io);
        asio::post(ex, [h = std::move(h)]() mutable { std::move(h)(); });
      };
      pool->post(std::move(run));
    };
    auto op = asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiate),
                                                                          asio::use_awaitable, std::move(f));
    co_await std::move(op);
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*state->value);
  }

  // Shut-down as described above. Idempotent; must not be called from a worker or pool thread.
  void release();

  bool released() const noexcept { return released_.load(); }

 private:
  template <class R>
  struct BlockingState {
    std::optional<std::conditional_t<std::is_void_v<R>, char, R>> value;
    std::exception_ptr error;
  };

  Runtime() = default;
  std::optional<asio::io_context> io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::optional<BlockingPool> pool_;
  std::vector<std::thread> workers_;
  std::atomic<bool> released_{false};
};

using RuntimeHandle = std::shared_ptr<Runtime>;

}  // namespace hub
