#pragma once
// The task runtime: an Asio io_context served by a fixed number of worker threads, and a separate
// blocking pool for work that may block (file I/O, waiting for a child, registry reads).
// Tasks are C++20 coroutines (asio::awaitable<void>).
//
// Shut-down (release()) stops the io_context, joins the workers, lets blocking jobs that already run
// finish (queued ones are dropped), then destroys the io_context: suspended task frames are destroyed
// at their suspension point on the calling thread, and nothing waits for network transfers.

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"

namespace hub {

class Runtime {
 public:
  static constexpr unsigned WORKER_THREADS = 4;

  // Builds the runtime; fails with an error text when a thread cannot be started.
  static Result<std::shared_ptr<Runtime>> create(unsigned workers = WORKER_THREADS);

  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() noexcept { return *io_; }
  asio::io_context::executor_type executor() noexcept { return io_->get_executor(); }
  asio::thread_pool& blocking_pool() noexcept { return *pool_; }

  // Spawns a task. The handle is dropped: nothing waits for it. An exception that escapes the task is
  // logged at ERROR under the Hub's target (task bodies are expected to catch their own).
  void spawn(asio::awaitable<void> task);

  // Runs f on the blocking pool and resumes the awaiting task on a worker with its result.
  template <class F>
  asio::awaitable<std::invoke_result_t<F>> run_blocking(F f) {
    co_await asio::post(pool_->get_executor(), asio::use_awaitable);
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      f();
      co_await asio::post(io_->get_executor(), asio::use_awaitable);
    } else {
      auto r = f();
      co_await asio::post(io_->get_executor(), asio::use_awaitable);
      co_return r;
    }
  }

  // Shut-down as described above. Idempotent; must not be called from a worker or pool thread.
  void release();

  bool released() const noexcept { return released_; }

 private:
  Runtime() = default;
  std::optional<asio::io_context> io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::optional<asio::thread_pool> pool_;
  std::vector<std::thread> workers_;
  bool released_ = false;
};

using RuntimeHandle = std::shared_ptr<Runtime>;

}  // namespace hub
