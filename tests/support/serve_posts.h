#pragma once
// Running a core task from a test: requests kept on this machine, a task spawned with a flag that tells
// when it ended, and posts served on the calling thread (the test's "UI thread") until a condition holds.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "runtime/runtime.h"
#include "support/memory_ui_port.h"
#include "support/temp_env.h"
#include "support/test_socket.h"

namespace hub::test {

// A loopback port that refuses every connection whatever runs on the machine: this process binds it
// (for its whole life, without listening), so no other program can listen there.
inline std::uint16_t refused_port() {
  static const std::uint16_t port = [] {
    std::uint16_t p = 0;
    if (bind_loopback(p) == kNoSocket) throw std::runtime_error("no loopback port to refuse connections on");
    return p;
  }();
  return port;
}

// Sends every proxied request to a refusing loopback port, so that it fails at once (the maker's hosts
// of the built-in catalogue among them), and loopback hosts past any proxy, so a local test server is
// reached directly. No program folders are searched either.
inline void keep_requests_local() {
  for (const char* v : {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"}) set_env(v, std::nullopt);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(refused_port());
  for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
    set_env(v, proxy);
  set_env("no_proxy", "127.0.0.1,localhost");
  set_env("NO_PROXY", "127.0.0.1,localhost");
}

// Spawns the task on the runtime; the flag turns true when the task has ended.
inline std::shared_ptr<std::atomic<bool>> spawn_flagged(Runtime& runtime, asio::awaitable<void> task) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto wrapped = [](asio::awaitable<void> t, std::shared_ptr<std::atomic<bool>> d) -> asio::awaitable<void> {
    co_await std::move(t);
    d->store(true);
  };
  runtime.spawn(wrapped(std::move(task), done));
  return done;
}

// Serves posts on this thread until `done` holds or the limit has passed, then serves what is still
// queued; true when `done` holds.
template <class Done>
bool serve_until(ManualPostTarget& posts, Done done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < until) {
    posts.run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  posts.run_pending();
  return done();
}

// Runs the task on the runtime and serves posts on this thread until it ends; false when it did not end
// within the limit.
inline bool run_serving_posts(Runtime& runtime, ManualPostTarget& posts, asio::awaitable<void> task,
                              std::chrono::milliseconds limit) {
  const auto ended = spawn_flagged(runtime, std::move(task));
  return serve_until(
      posts, [&] { return ended->load(); }, limit);
}

}  // namespace hub::test
