#include "platform/process.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/temp_env.h"

namespace hub::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

TEST(Spawn, ReportsExitCodesAndSignals) {
  auto three = run_and_wait({"sh", "-c", "exit 3"});
  ASSERT_TRUE(three.ok()) << three.error();
  EXPECT_TRUE(three->exited);
  EXPECT_EQ(three->code, 3);
  EXPECT_FALSE(three->success());
  EXPECT_EQ(describe(*three), "exited with code 3");

  auto killed = run_and_wait({"sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(killed.ok()) << killed.error();
  EXPECT_FALSE(killed->exited);
  EXPECT_EQ(killed->code, 9);
  EXPECT_EQ(describe(*killed), "was ended by signal 9");

  auto fine = run_and_wait({"true"});
  ASSERT_TRUE(fine.ok());
  EXPECT_TRUE(fine->success());
}

TEST(Spawn, ArgumentsArriveUnchangedWithoutAShell) {
  TempDir tmp("hub-process-test-");
  const fs::path out = tmp.path() / "args";
  // The script prints its argument count and each argument on a line of its own.
  const std::vector<std::string> args = {"a b", "$(touch " + (tmp.path() / "pwned").string() + ")", "'q'\"",
                                         ";|&", ""};
  std::vector<std::string> argv = {"sh", "-c", "printf '%s\\n' \"$#\" \"$@\" > \"$0\"", out.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_and_wait(argv);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->success());
  std::string expected = "5\n";
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(read_file(out), expected);
  EXPECT_FALSE(fs::exists(tmp.path() / "pwned"));
}

TEST(Spawn, FailsForAMissingProgramOrABadArgument) {
  auto missing = spawn_process({"hub-no-such-program-xyz"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");

  SpawnOptions direct;
  direct.search_path = false;
  auto not_searched = spawn_process({"true"}, direct);  // a bare name is not looked up on PATH here
  EXPECT_FALSE(not_searched.ok());

  EXPECT_FALSE(spawn_process({}).ok());
  EXPECT_FALSE(spawn_process({"echo", std::string("a\0b", 3)}).ok());
}

TEST(Spawn, ChildGetsDefaultSigpipeAndNoBlockedSignals) {
  TempDir tmp("hub-process-test-");
  const fs::path out = tmp.path() / "status";
  // The Hub ignores SIGPIPE and its threads may block signals; a child must not inherit either.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  ::sigaction(SIGPIPE, &ignore, &old);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  auto r = run_and_wait({"sh", "-c", "grep -E '^Sig(Ign|Blk)' /proc/self/status > \"$0\"", out.string()});
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(r.ok() && r->success());
  std::istringstream lines(read_file(out));
  std::string name, mask;
  int seen = 0;
  while (lines >> name >> mask) {
    const unsigned long long bits = std::stoull(mask, nullptr, 16);
    if (name == "SigIgn:") {
      EXPECT_EQ(bits & (1ull << (SIGPIPE - 1)), 0u) << mask;
    }
    if (name == "SigBlk:") {
      EXPECT_EQ(bits & (1ull << (SIGTERM - 1)), 0u) << mask;
    }
    ++seen;
  }
  EXPECT_EQ(seen, 2);
}

TEST(Spawn, NewSessionMakesTheChildASessionLeader) {
  TempDir tmp("hub-process-test-");
  const fs::path out = tmp.path() / "sid";
  // Field 6 of /proc/<pid>/stat is the session id.
  const std::string script = "echo $$ $(cut -d' ' -f6 /proc/$$/stat) > \"$0\"";
  SpawnOptions own;
  own.new_session = true;
  ASSERT_TRUE(run_and_wait({"sh", "-c", script, out.string()}, own).ok());
  std::istringstream a(read_file(out));
  int pid = 0, sid = 0;
  a >> pid >> sid;
  EXPECT_EQ(pid, sid);

  ASSERT_TRUE(run_and_wait({"sh", "-c", script, out.string()}).ok());
  std::istringstream b(read_file(out));
  b >> pid >> sid;
  EXPECT_NE(pid, sid);
  EXPECT_EQ(sid, ::getsid(0));
}

TEST(Spawn, ChildInheritsTheWorkingFolderAndStandardHandles) {
  TempDir tmp("hub-process-test-");
  const fs::path out = tmp.path() / "out";
  const fs::path err = tmp.path() / "err";
  const fs::path old_dir = fs::current_path();
  fs::current_path(tmp.path());
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  auto r = run_and_wait({"sh", "-c", "pwd; echo to-stderr >&2"});
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  for (int fd : {saved_out, saved_err, out_fd, err_fd}) ::close(fd);
  fs::current_path(old_dir);
  ASSERT_TRUE(r.ok() && r->success());
  EXPECT_EQ(read_file(out), fs::canonical(tmp.path()).string() + "\n");
  EXPECT_EQ(read_file(err), "to-stderr\n");
}

TEST(Spawn, AChildHasOnlyTheThreeStandardDescriptors) {
  TempDir tmp("hub-process-test-");
  // Descriptors that some part of the process left inheritable: a pipe, a file, a socket.
  int pipe_fds[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const int file = ::open((tmp.path() / "open").c_str(), O_WRONLY | O_CREAT, 0600);
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(file, 0);
  ASSERT_GE(sock, 0);
  // The child's descriptor table, read while it runs. While the program starts, its loader holds a
  // descriptor of its own for a moment (the library cache, each library it maps), so the table is read
  // until it holds the standard three alone, for 5 s at most: an inherited descriptor stays for good.
  auto child = spawn_process({"sleep", "10"});
  for (int fd : {pipe_fds[0], pipe_fds[1], file, sock}) ::close(fd);
  ASSERT_TRUE(child.ok()) << child.error();
  const std::set<std::string> standard{"0", "1", "2"};
  std::set<std::string> open;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);;) {
    open.clear();
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(child->id()) + "/fd"))
      open.insert(e.path().filename().string());
    if (open == standard || std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child->id(), SIGKILL);
  (void)wait_for_exit(*child);
  EXPECT_EQ(open, standard);
}

TEST(Spawn, AProgramStillOpenForWritingForAMomentStartsOnceItIsClosed) {
  TempDir tmp("hub-process-test-");
  const fs::path script = tmp.path() / "installer.sh";
  // Written and still open for writing, as a just-downloaded program is while another thread's child
  // holds a copy of the descriptor.
  const int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  ASSERT_GE(fd, 0);
  const std::string body = "#!/bin/sh\ntouch \"$0.ran\"\n";
  ASSERT_EQ(::write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
  std::thread closer([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ::close(fd);
  });
  SpawnOptions direct;
  direct.search_path = false;
  auto child = spawn_process({script.string()}, direct);
  closer.join();
  ASSERT_TRUE(child.ok()) << child.error();
  auto status = wait_for_exit(*child);
  ASSERT_TRUE(status.ok() && status->success());
  EXPECT_TRUE(fs::exists(script.string() + ".ran"));
}

TEST(AsyncWait, ReturnsTheExitCodeWithoutBlockingTheIoThread) {
  TempDir tmp("hub-process-test-");
  const fs::path gate = tmp.path() / "gate";
  asio::io_context io;  // one thread: a blocking wait would stall everything else on it
  std::vector<std::string> order;
  std::optional<Result<ExitStatus>> result;
  // The child ends only after the other handler on the same thread has run and opened the gate.
  auto child = spawn_process(
      {"sh", "-c", "i=0; while [ ! -e \"$0\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; exit 7",
       gate.string()});
  ASSERT_TRUE(child.ok()) << child.error();
  auto wait_task = [&]() -> asio::awaitable<void> {
    auto r = co_await async_wait_for_exit(*child);
    order.emplace_back("exit");
    result = std::move(r);
  };
  asio::co_spawn(io, wait_task(), asio::detached);
  asio::post(io, [&] {
    order.emplace_back("other");
    std::ofstream(gate.string()) << "go";
  });
  io.run();
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->ok()) << result->error();
  EXPECT_TRUE((*result)->exited);
  EXPECT_EQ((*result)->code, 7);
  EXPECT_EQ(order, (std::vector<std::string>{"other", "exit"}));
}

TEST(Reap, BackgroundReapingLeavesNoZombie) {
  auto child = spawn_process({"true"});
  ASSERT_TRUE(child.ok());
  const fs::path proc = "/proc/" + std::to_string(child->id());
  reap_in_background(*child);
  // Once reaped, the process entry disappears; a zombie keeps it.
  for (int i = 0; i < 200 && fs::exists(proc); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_FALSE(fs::exists(proc));
}

}  // namespace
}  // namespace hub::platform
