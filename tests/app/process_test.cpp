// The Hub as a process: start line, hand-over to a running Hub, SIGTERM, a missing platform back-end
// and the message handler's fatal binding loop. Every run gets a temporary home, so its day file is
// its own, and the test program a network of its own (main), so the single-instance port is the tests'
// own whatever else runs on the machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "private_network.h"
#include "single_instance/single_instance.h"
#include "support/temp_env.h"

namespace {

namespace fs = std::filesystem;
using hub::test::read_file;
using namespace std::chrono_literals;

bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return cond();
}

// A temporary home holding the data folder and a private runtime folder.
class TempHome {
 public:
  TempHome() {
    fs::create_directories(root() / "data");
    fs::create_directories(root() / "runtime");
    fs::permissions(root() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }
  const fs::path& root() const { return dir_.path(); }
  fs::path logs() const { return root() / "data" / "BrindlecotHub" / "logs"; }
  // The one day file (the tests do not run across midnight UTC).
  std::string day_file_text() const {
    std::error_code ec;
    std::string all;
    for (const auto& e : fs::directory_iterator(logs(), ec)) all += read_file(e.path());
    return all;
  }

 private:
  hub::test::TempDir dir_{"hub-process-"};
};

// The program to run; by default the built Hub alone.
struct Command {
  std::vector<std::string> argv{HUB_BINARY_PATH};
};

// The first executable file called `name` on PATH, or empty.
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

class HubChild {
 public:
  HubChild(const TempHome& home, const std::string& platform, const std::string& name, Command command = {}) {
    out_ = home.root() / (name + ".out");
    err_ = home.root() / (name + ".err");
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv = *e;
      const auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["HOME"] = home.root().string();
    env["XDG_DATA_HOME"] = (home.root() / "data").string();
    env["XDG_CONFIG_HOME"] = (home.root() / "config").string();
    env["XDG_RUNTIME_DIR"] = (home.root() / "runtime").string();
    env["XDG_CACHE_HOME"] = (home.root() / "cache").string();
    env["XDG_STATE_HOME"] = (home.root() / "state").string();
    // No session bus: the desktop's (or the one ctest runs under) would be shared with every run.
    env.erase("DBUS_SESSION_BUS_ADDRESS");
    env["QT_QPA_PLATFORM"] = platform;
    env["QT_QUICK_BACKEND"] = "software";
    env["NO_COLOR"] = "1";
    env.erase("BRINDLECOT_LOG");
    // The Hub refreshes its catalogue at start: keep those requests on this machine (a closed
    // loopback port), so the run talks to nothing outside.
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
      env[v] = "http://127.0.0.1:9";
    env.erase("no_proxy");
    env.erase("NO_PROXY");
    // Sanitizer builds: Qt's own caches of a rendered window outlive the process (see lsan.supp); the
    // suppressions need full stacks to match.
    env["LSAN_OPTIONS"] = "suppressions=" HUB_LSAN_SUPPRESSIONS ":print_suppressions=0";
    if (env.count("ASAN_OPTIONS") != 0) env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0";
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    std::vector<std::string> flat;
    for (const auto& [k, v] : env) flat.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : flat) envp.push_back(s.data());
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, 1);
      ::dup2(e, 2);
      std::vector<char*> argv;
      for (auto& a : command.argv) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~HubChild() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      (void)wait(5s);
    }
  }
  pid_t pid() const { return pid_; }
  void signal(int sig) const { ::kill(pid_, sig); }
  // The exit code, or nullopt when the process did not end within the limit or died of a signal.
  std::optional<int> wait(std::chrono::milliseconds limit = 20s) {
    if (!status_) {
      wait_for(
          [&] {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
            return status_.has_value();
          },
          limit);
    }
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }
  // The signal that ended the process (after wait()), or 0.
  int term_signal() const { return status_ && WIFSIGNALED(*status_) ? WTERMSIG(*status_) : 0; }
  std::string stdout_text() const { return read_file(out_); }
  std::string stderr_text() const { return read_file(err_); }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  fs::path out_;
  fs::path err_;
};

bool port_accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Why the test program shares the machine's network (main could not give it its own), or empty.
std::string g_shared_network;

// Empty when the single-instance port on the loopback interface could be bound now (as the Hub binds
// it), else what holds it.
std::string instance_port_holder() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(hub::single_instance::INSTANCE_PORT);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  const int err = errno;
  ::close(fd);
  if (bound) return {};
  return err == EADDRINUSE ? "another program (a Brindlecot Hub running on this machine?) listens on it"
                           : std::strerror(err);
}

// Each test starts Hubs that bind the single-instance port. In the test program's own network nothing
// else can hold it; sharing the machine's, a listener there would take the tests' place, so they fail
// at once, saying so.
class HubProcess : public testing::Test {
 protected:
  void SetUp() override {
    if (g_shared_network.empty()) return;
    const std::string holder = instance_port_holder();
    if (!holder.empty()) {
      FAIL() << "127.0.0.1:" << hub::single_instance::INSTANCE_PORT
             << ", the Hub's single-instance port, is taken: " << holder
             << ". These tests need it, and they could not get a network of their own (" << g_shared_network
             << "): stop that program, or run them as root or where user namespaces are allowed.";
    }
  }
};

std::string start_line_for(const TempHome& home) {
  return "Brindlecot Hub v4.1.2 starting; logs at " + home.logs().string();
}

TEST_F(HubProcess, WritesTheStartLineAndEndsWithCodeZeroOnSigterm) {
  TempHome home;
  HubChild hub(home, "offscreen", "first");
  ASSERT_TRUE(wait_for([&] { return home.day_file_text().find(start_line_for(home)) != std::string::npos; }))
      << home.day_file_text() << hub.stderr_text();

  const std::string text = home.day_file_text();
  const std::regex line(
      R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z  INFO BrindlecotHub: )" +
      std::regex_replace(start_line_for(home), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "$");
  const std::string first_line = text.substr(0, text.find('\n'));
  EXPECT_TRUE(std::regex_match(first_line, line)) << first_line;
  // The day file is named after the UTC date.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home.logs(), ec)) {
    EXPECT_TRUE(std::regex_match(e.path().filename().string(), std::regex(R"(hub\.log\.\d{4}-\d{2}-\d{2})")));
    EXPECT_EQ(first_line.substr(0, 10), e.path().filename().string().substr(8));
  }
  // The console carries the same line, uncoloured with NO_COLOR.
  EXPECT_NE(hub.stdout_text().find(first_line), std::string::npos);

  hub.signal(SIGTERM);
  EXPECT_EQ(hub.wait(), std::optional<int>(0)) << hub.stderr_text();
}

// The first background work starts once the window is up: the catalogue refresh finds no server (its
// requests go to a closed port) and says that it falls back to the built-in list.
TEST_F(HubProcess, StartsItsFirstBackgroundWorkOnceTheWindowIsUp) {
  TempHome home;
  HubChild hub(home, "offscreen", "first");
  EXPECT_TRUE(wait_for([&] {
    return home.day_file_text().find(" WARN BrindlecotHub::manifest: remote manifest unavailable (") !=
           std::string::npos;
  })) << home.day_file_text()
      << hub.stderr_text();
  hub.signal(SIGTERM);
  EXPECT_EQ(hub.wait(), std::optional<int>(0)) << hub.stderr_text();
}

TEST_F(HubProcess, ASecondStartHandsOverToTheRunningHubAndExitsWithCodeZero) {
  TempHome home;
  HubChild first(home, "offscreen", "first");
  ASSERT_TRUE(wait_for([] { return port_accepts(hub::single_instance::INSTANCE_PORT); }))
      << first.stderr_text();

  HubChild second(home, "offscreen", "second");
  EXPECT_EQ(second.wait(), std::optional<int>(0)) << second.stderr_text();
  EXPECT_TRUE(wait_for([&] {
    return home.day_file_text().find(
               " INFO BrindlecotHub::background: another Brindlecot Hub is running; asked it to show its "
               "window\n") != std::string::npos;
  })) << home.day_file_text();
  // Both start lines are in the same file, then the first Hub is still running.
  const std::string text = home.day_file_text();
  const auto first_start = text.find(start_line_for(home));
  ASSERT_NE(first_start, std::string::npos);
  EXPECT_NE(text.find(start_line_for(home), first_start + 1), std::string::npos);
  EXPECT_EQ(first.wait(300ms), std::nullopt);

  first.signal(SIGINT);
  EXPECT_EQ(first.wait(), std::optional<int>(0)) << first.stderr_text();
}

TEST_F(HubProcess, WithoutAPlatformBackendItReportsTheErrorAndExitsWithCodeOne) {
  TempHome home;
  HubChild hub(home, "bogus", "bogus");
  EXPECT_EQ(hub.wait(), std::optional<int>(1));
  const std::string err = hub.stderr_text();
  EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
  EXPECT_NE(err.find("platform plugin"), std::string::npos) << err;
  // The log writer was flushed before the exit: the start line made it to the file.
  EXPECT_NE(home.day_file_text().find(start_line_for(home)), std::string::npos);
}

// A start-up failure at the back-end releases what start-up had made, in order, before the process
// ends: the task runtime's workers are joined (each thread makes its own exit call) before the
// process's exit_group. Seen from outside through strace.
TEST_F(HubProcess, AFailedPlatformBackendReleasesTheRuntimeBeforeExiting) {
  const std::string strace = find_on_path("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (scripts/packages.txt lists it)";
  TempHome home;
  const fs::path trace = home.root() / "trace";
  HubChild hub(home, "bogus", "traced",
               Command{{strace, "-f", "-qq", "-o", trace.string(), "-e", "trace=prctl,exit,exit_group", "-e",
                        "signal=none", HUB_BINARY_PATH}});
  ASSERT_EQ(hub.wait(), std::optional<int>(1)) << hub.stderr_text();
  const std::string err = hub.stderr_text();
  ASSERT_NE(err.find("Error: "), std::string::npos) << err;
  ASSERT_NE(err.find("platform plugin"), std::string::npos) << err;
  EXPECT_NE(home.day_file_text().find(start_line_for(home)), std::string::npos);

  // "<pid> prctl(PR_SET_NAME, \"hub-worker\") = 0", "<pid> exit(0) = ?", "<pid> exit_group(1) = ?",
  // in the order they happened.
  const std::string text = read_file(trace);
  ASSERT_FALSE(text.empty()) << "strace wrote nothing: " << err;
  std::vector<std::string> workers;
  std::map<std::string, std::size_t> exited_at;
  std::optional<std::size_t> group_exit_at;
  std::size_t n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line); ++n) {
    const std::string pid = line.substr(0, line.find(' '));
    if (line.find("prctl(PR_SET_NAME, \"hub-worker\"") != std::string::npos) workers.push_back(pid);
    if (line.find(" exit(") != std::string::npos) exited_at.emplace(pid, n);
    if (line.find(" exit_group(") != std::string::npos && !group_exit_at) group_exit_at = n;
  }
  ASSERT_TRUE(group_exit_at.has_value()) << text;
  ASSERT_EQ(workers.size(), 4u) << text;
  for (const auto& w : workers) {
    ASSERT_EQ(exited_at.count(w), 1u) << "worker " << w << " was not joined\n" << text;
    EXPECT_LT(exited_at[w], *group_exit_at) << text;
  }
}

// The Hub's message handler turns a QML binding loop (which Qt only warns about) into the fatal error
// "Recursion detected"; an ordinary warning before it passes.
TEST(MessageHandler, ABindingLoopEndsTheProcessAsRecursionDetected) {
  TempHome home;
  HubChild probe(home, "offscreen", "binding-loop", Command{{HUB_BINDING_LOOP_PROBE}});
  const std::optional<int> code = probe.wait();
  EXPECT_TRUE(probe.term_signal() == SIGABRT || (code && *code != 0)) << probe.term_signal();
  EXPECT_NE(probe.stderr_text().find("Recursion detected"), std::string::npos) << probe.stderr_text();
  EXPECT_NE(probe.stdout_text().find("warned"), std::string::npos);
  EXPECT_EQ(probe.stdout_text().find("survived"), std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Before any thread starts (a user namespace needs a single-threaded process).
  g_shared_network = hub::test::enter_private_network();
  if (!g_shared_network.empty()) {
    std::fprintf(stderr, "note: these tests share the machine's network (%s)\n", g_shared_network.c_str());
  }
  return RUN_ALL_TESTS();
}
