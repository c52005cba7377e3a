#pragma once
// A running Hub core for refresh tests: the task runtime, the shared HTTP client, the catalogue and
// release map, an in-memory UI whose "UI thread" is the test thread, a local HTTP server and a
// temporary home (icons are written there; no program folder is searched).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "appcast/release_map.h"
#include "catalogue/app_catalogue.h"
#include "core/hub_info.h"
#include "runtime/task_context.h"
#include "support/http_test_server.h"
#include "support/memory_ui_port.h"
#include "support/serve_posts.h"

namespace hub::test {

class RefreshFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string home = (std::filesystem::temp_directory_path() / "hub-refresh-XXXXXX").string();
    ASSERT_NE(::mkdtemp(home.data()), nullptr);
    home_ = home;
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("LOCALAPPDATA", (home_ / "local").c_str(), 1);
    // Keep every request on this machine; the local test server is reached directly.
    keep_requests_local();

    auto rt = Runtime::create(4);
    ASSERT_TRUE(rt.ok()) << rt.error();
    runtime_ = rt.value();
    auto client =
        http::Client::create(runtime_->io(), {std::string("BrindlecotHub/") + std::string(HUB_RELEASE)});
    ASSERT_TRUE(client.ok()) << client.error();
    ui_ = std::make_shared<MemoryUiPort>();
    context_ = std::make_unique<TaskContext>(TaskContext{
        runtime_, client.value(), std::make_shared<AppCatalogue>(std::vector<AppEntry>{}),
        std::make_shared<ReleaseMap>(), posts_.window(ui_), std::make_shared<std::atomic<bool>>(false)});
  }

  void TearDown() override {
    context_.reset();
    if (runtime_) runtime_->release();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  // Runs the task on the runtime and serves posted closures on this thread until it has finished.
  void run_task(asio::awaitable<void> task, std::chrono::seconds limit = std::chrono::seconds(30)) {
    ASSERT_TRUE(run_serving_posts(*runtime_, posts_, std::move(task), limit)) << "task did not finish";
  }

  std::filesystem::path home_;
  ManualPostTarget posts_;
  RuntimeHandle runtime_;
  std::shared_ptr<MemoryUiPort> ui_;
  std::unique_ptr<TaskContext> context_;
  HttpTestServer server_;
};

}  // namespace hub::test
