#pragma once
// A running Hub core without a test fixture, for code that runs in a child process of its own (a
// private mount namespace, a writer that is killed): the task runtime, the shared HTTP client, the
// catalogue and release map, an in-memory UI served on the constructing thread, and the environment of
// a temporary home whose every request stays on this machine.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "appcast/release_map.h"
#include "catalogue/app_catalogue.h"
#include "catalogue/app_tiles.h"
#include "core/hub_info.h"
#include "runtime/task_context.h"
#include "support/memory_ui_port.h"
#include "support/serve_posts.h"

namespace hub::test {

// Points the Hub's folders into home: HOME, XDG_DATA_HOME (local data), XDG_CONFIG_HOME (roaming data
// and user-dirs.dirs), TMPDIR and LOCALAPPDATA; no program folders; requests only to loopback. The file
// manager and the opener are stand-ins that do nothing (home/bin first on PATH, no session bus), so a
// writer that reveals its file shows nothing on the desktop the tests run on.
inline void use_home(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  for (const char* d : {"data", "config", "tmp", "local", "bin"}) fs::create_directories(home / d);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
  ::setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
  for (const char* tool : {"dbus-send", "xdg-open"}) {
    std::ofstream(home / "bin" / tool) << "#!/bin/sh\nexit 0\n";
    fs::permissions(home / "bin" / tool, fs::perms::owner_all);
  }
  const char* path = std::getenv("PATH");
  ::setenv("PATH", ((home / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  keep_requests_local();
}

class HubCore {
 public:
  explicit HubCore(const std::vector<AppEntry>& apps = {}) {
    auto rt = Runtime::create(2);
    if (!rt) throw std::runtime_error(rt.error());
    runtime_ = rt.value();
    auto client =
        http::Client::create(runtime_->io(), {std::string("BrindlecotHub/") + std::string(HUB_RELEASE)});
    if (!client) throw std::runtime_error(client.error());
    ui_ = std::make_shared<MemoryUiPort>();
    context_ = std::make_unique<TaskContext>(TaskContext{
        runtime_, client.value(), std::make_shared<AppCatalogue>(apps), std::make_shared<ReleaseMap>(),
        posts_.window(ui_), std::make_shared<std::atomic<bool>>(false)});
    build_app_tiles(*ui_, apps);
  }
  ~HubCore() {
    context_.reset();
    runtime_->release();
  }

  TaskContext& context() { return *context_; }
  MemoryUiPort& ui() { return *ui_; }

  // Runs the task on the runtime and serves its posts on this thread until it ends; false when it did
  // not end within the limit.
  bool run(asio::awaitable<void> task, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return run_serving_posts(*runtime_, posts_, std::move(task), limit);
  }

 private:
  ManualPostTarget posts_;
  RuntimeHandle runtime_;
  std::shared_ptr<MemoryUiPort> ui_;
  std::unique_ptr<TaskContext> context_;
};

}  // namespace hub::test
