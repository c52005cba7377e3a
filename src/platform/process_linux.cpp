// Child processes on Linux: posix_spawn with an argument vector and only the standard descriptors,
// waitpid, and pidfd for waiting without blocking a thread.

#include "platform/process.h"

#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix_error.h"

extern char** environ;

namespace hub::platform {

namespace {

constexpr int TEXT_BUSY_ATTEMPTS = 20;
constexpr std::chrono::milliseconds TEXT_BUSY_PAUSE{10};

ExitStatus decode_status(int status) {
  if (WIFEXITED(status)) return ExitStatus{true, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return ExitStatus{false, WTERMSIG(status)};
  return ExitStatus{false, 0};
}

// Collects a child that has ended (or blocks until it has, when block is set). Nothing yet: nullopt.
std::optional<Result<ExitStatus>> collect(int pid, bool block) {
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    if (r == pid) return Result<ExitStatus>(decode_status(status));
    if (r == 0) return std::nullopt;
    if (errno == EINTR) continue;
    return Result<ExitStatus>(make_error("cannot wait for the child process: " + errno_text(errno)));
  }
}

// Resets what a child must not inherit from the Hub: blocked signals and an ignored SIGPIPE.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool new_session) {
    ok_ = ::posix_spawnattr_init(&attr_) == 0;
    if (!ok_) return;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (new_session) flags |= POSIX_SPAWN_SETSID;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ok_ = ::posix_spawnattr_setflags(&attr_, flags) == 0 &&
          ::posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
          ::posix_spawnattr_setsigdefault(&attr_, &defaults) == 0;
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  bool ok() const noexcept { return ok_; }
  const posix_spawnattr_t* get() const noexcept { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

// Closes in the child every descriptor but the three standard ones, whatever the rest of the process
// left inheritable (a library's socket, a file that another thread is opening right now).
class SpawnFileActions {
 public:
  SpawnFileActions() {
    ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    if (ok_) ok_ = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
  }
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  bool ok() const noexcept { return ok_; }
  const posix_spawn_file_actions_t* get() const noexcept { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

}  // namespace

Result<ChildProcess> spawn_process(const std::vector<std::string>& argv, SpawnOptions options) {
  if (argv.empty() || argv[0].empty()) return make_error("no program given");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) {
    if (a.find('\0') != std::string::npos) return make_error("an argument contains a NUL character");
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);

  SpawnAttributes attr(options.new_session);
  SpawnFileActions actions;
  if (!attr.ok() || !actions.ok()) return make_error("cannot prepare the child process");
  pid_t pid = -1;
  int rc = 0;
  for (int attempt = 1;; ++attempt) {
    rc = options.search_path ? ::posix_spawnp(&pid, args[0], actions.get(), attr.get(), args.data(), environ)
                             : ::posix_spawn(&pid, args[0], actions.get(), attr.get(), args.data(), environ);
    // A program the Hub has just written and closed can still be open for writing for a moment in a
    // child that another thread is starting (until that child's exec closes the descriptor): the
    // system then answers "text file busy". That passes; anything else is the answer.
    if (rc != ETXTBSY || attempt == TEXT_BUSY_ATTEMPTS) break;
    std::this_thread::sleep_for(TEXT_BUSY_PAUSE);
  }
  if (rc != 0) return make_error(errno_text(rc));
  return ChildProcess(pid);
}

Result<ExitStatus> wait_for_exit(ChildProcess child) {
  return *collect(child.id(), true);
}

asio::awaitable<Result<ExitStatus>> async_wait_for_exit(ChildProcess child) {
  auto executor = co_await asio::this_coro::executor;
  asio::error_code ec;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child.id(), 0));
  if (fd >= 0) {
    asio::posix::stream_descriptor pidfd(executor, fd);
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    co_await pidfd.async_wait(asio::posix::stream_descriptor::wait_read, token);
    if (ec) co_return make_error("waiting for the child process failed: " + ec.message());
    // The descriptor is readable once the child has ended, so this does not block.
    co_return *collect(child.id(), true);
  }
  // A kernel without pidfd_open: look again every 50 ms.
  asio::steady_timer timer(executor);
  for (;;) {
    if (auto done = collect(child.id(), false)) co_return std::move(*done);
    timer.expires_after(std::chrono::milliseconds(50));
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    co_await timer.async_wait(token);
    if (ec) co_return make_error("waiting for the child process failed: " + ec.message());
  }
}

bool process_is_running(long id) {
  if (id <= 0 || static_cast<pid_t>(id) != id) return false;  // 0 and -1 would name groups
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

void reap_in_background(ChildProcess child) {
  try {
    std::thread([pid = child.id()] { (void)collect(pid, true); }).detach();
  } catch (const std::system_error&) {
    // No thread to wait with: collect it now if it has already ended; otherwise it stays a zombie
    // until the Hub exits.
    (void)collect(child.id(), false);
  }
}

}  // namespace hub::platform
