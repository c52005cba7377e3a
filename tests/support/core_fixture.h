#pragma once
// A test fixture around TestCore (test_core.h): a temporary home (HOME, the local application data,
// LOCALAPPDATA; icons are written there; no program folder is searched, every request stays on this
// machine), a local HTTP server, and the core built in that home. The fixture's members name the core's
// parts.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "support/http_test_server.h"
#include "support/temp_env.h"
#include "support/test_core.h"
#include "support/user_folders.h"

namespace hub::test {

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = make_temp_dir("hub-core-");
    set_env("HOME", home_.string());
    // The folder exists, as a user's local application data does: Windows names no shell folder
    // whose folder is missing (the Hub then has no local application data at all).
    std::filesystem::create_directories(home_ / "data");
    local_app_data_.emplace(UserFolder::local_app_data, home_ / "data");
    set_env("LOCALAPPDATA", (home_ / "local").string());
    // Keep every request on this machine; the local test server is reached directly.
    keep_requests_local();

    ui_ = make_ui();
    core_.emplace(ui_);
    context_ = &core_->context();
  }

  void TearDown() override {
    context_ = nullptr;
    core_.reset();
    local_app_data_.reset();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  // The core's UI; a fixture that records more than MemoryUiPort gives its own.
  virtual std::shared_ptr<MemoryUiPort> make_ui() { return std::make_shared<MemoryUiPort>(); }

  ManualPostTarget& posts() { return core_->posts(); }

  // Runs the task on the runtime and serves posted closures on this thread until it has finished.
  void run_task(asio::awaitable<void> task, std::chrono::seconds limit = std::chrono::seconds(30)) {
    ASSERT_TRUE(core_->run(std::move(task), limit)) << "task did not finish";
  }
  // Serves posts on this thread until `done` holds; false when it did not within the limit.
  template <class Done>
  bool serve_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return core_->serve_until(std::move(done), limit);
  }

  std::filesystem::path home_;
  std::optional<ScopedUserFolder> local_app_data_;
  std::optional<TestCore> core_;
  std::shared_ptr<MemoryUiPort> ui_;  // the core's UI
  TaskContext* context_ = nullptr;    // the core's context
  HttpTestServer server_;
};

}  // namespace hub::test
