/*
 * Builds and tears down the runtime: an io_context run by worker threads, kept alive by a work
 * guard, plus the blocking pool. Spawned tasks log any exception that escapes them. release()
 * tears the parts down in order.
 */
#include "runtime/runtime.h"

#include "platform/platform.h"

#include <exception>
#include <string>
#include <system_error>

#include "logging/log.h"

namespace hub {

namespace {

void log_escaped(std::exception_ptr e) noexcept {
  // A null exception_ptr means the task completed normally.
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    log::error(log::TARGET_HUB, "a task failed: {}", ex.what());
  } catch (...) {
    log::error(log::TARGET_HUB, "a task failed with an unknown exception");
  }
}

}  // namespace

Result<std::shared_ptr<Runtime>> Runtime::create(unsigned workers, unsigned blocking_threads) {
  // Created with new because the constructor is private and make_shared cannot reach it.
  std::shared_ptr<Runtime> rt(new Runtime());
  try {
    rt->io_.emplace(static_cast<int>(workers));
    // The work guard keeps io_context::run from returning while no task is queued.
    rt->work_.emplace(asio::make_work_guard(*rt->io_));
    rt->pool_.emplace(blocking_threads, BLOCKING_KEEP_IDLE);
    for (unsigned i = 0; i < workers; ++i) {
      rt->workers_.emplace_back([io = &*rt->io_] {
        platform::set_current_thread_name("hub-worker");
        io->run();
      });
    }
  } catch (const std::exception& ex) {
    // When a worker thread fails to start, release() stops the context and joins the workers that
    // did start.
    rt->release();
    return Error{std::string("the task runtime could not be started: ") + ex.what()};
  }
  return rt;
}

Runtime::~Runtime() {
  release();
}

void Runtime::spawn(asio::awaitable<void> task) {
  if (released_.load()) return;
  asio::co_spawn(*io_, std::move(task), [](std::exception_ptr e) { log_escaped(e); });
}

void Runtime::release() {
  // exchange makes a second call, including the one from the destructor, return at once.
  if (released_.exchange(true)) return;
  if (io_) io_->stop();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
  // Running jobs finish; queued ones are dropped (their awaiting frames go with them).
  if (pool_) pool_->shutdown();
  pool_.reset();
  work_.reset();
  // Destroys every suspended task frame on this thread.
  io_.reset();
}

}  // namespace hub
