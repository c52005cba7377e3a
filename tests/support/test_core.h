#pragma once
// The Hub's core as tests run it: the task runtime, the shared HTTP client with the Hub's user agent,
// the catalogue and release map in one TaskContext, and an in-memory UI whose "UI thread" is the thread
// that serves its posts (serve_until, run). TestCore needs no test fixture, so code that runs in a child
// process of its own uses it too; CoreFixture (core_fixture.h) gives it a temporary home and a local
// HTTP server.

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "appcast/release_map.h"
#include "catalogue/app_catalogue.h"
#include "catalogue/app_tiles.h"
#include "core/hub_info.h"
#include "runtime/task_context.h"
#include "support/memory_ui_port.h"
#include "support/serve_posts.h"

namespace hub::test {

class TestCore {
 public:
  // A runtime of `workers` threads; the UI is `ui` (a fresh MemoryUiPort when null); the catalogue and
  // the release map start empty. Throws when the runtime or the client cannot start.
  explicit TestCore(std::shared_ptr<MemoryUiPort> ui = nullptr, unsigned workers = 4)
      : ui_(ui ? std::move(ui) : std::make_shared<MemoryUiPort>()) {
    auto rt = Runtime::create(workers);
    if (!rt) throw std::runtime_error(rt.error());
    runtime_ = rt.value();
    auto client =
        http::Client::create(runtime_->io(), {std::string("BrindlecotHub/") + std::string(HUB_RELEASE)});
    if (!client) throw std::runtime_error(client.error());
    context_ = std::make_unique<TaskContext>(TaskContext{
        runtime_, client.value(), std::make_shared<AppCatalogue>(), std::make_shared<ReleaseMap>(),
        posts_.window(ui_), std::make_shared<std::atomic<bool>>(false)});
  }
  // Pending tasks are destroyed and running blocking jobs waited for.
  ~TestCore() {
    context_.reset();
    runtime_->release();
  }
  TestCore(const TestCore&) = delete;
  TestCore& operator=(const TestCore&) = delete;

  Runtime& runtime() { return *runtime_; }
  TaskContext& context() { return *context_; }
  MemoryUiPort& ui() { return *ui_; }
  ManualPostTarget& posts() { return posts_; }
  // Lets go of the UI: once the test drops its own reference too, posted updates find no window (as
  // after the window closed). ui() is not to be called after this.
  void close_window() { ui_.reset(); }

  // The catalogue and the app list hold these applications, in order.
  void set_apps(const std::vector<AppEntry>& apps) {
    context_->catalogue->replace(apps);
    build_app_tiles(*ui_, apps);
  }

  // Spawns the task; the flag turns true when it has ended.
  std::shared_ptr<std::atomic<bool>> spawn(asio::awaitable<void> task) {
    return spawn_flagged(*runtime_, std::move(task));
  }
  // Serves posts on this thread until `done` holds; false when it did not within the limit.
  template <class Done>
  bool serve_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return test::serve_until(posts_, std::move(done), limit);
  }
  // Runs the task and serves its posts on this thread until it ends; false when it did not end within
  // the limit.
  bool run(asio::awaitable<void> task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return run_serving_posts(*runtime_, posts_, std::move(task), limit);
  }

 private:
  ManualPostTarget posts_;
  RuntimeHandle runtime_;
  std::shared_ptr<MemoryUiPort> ui_;
  std::unique_ptr<TaskContext> context_;
};

}  // namespace hub::test
