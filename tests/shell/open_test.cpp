// open_program, open_link and reveal_in_explorer against recording stand-ins for xdg-open and
// dbus-send placed first on PATH.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "logging/log.h"
#include "platform/platform.h"
#include "shell/shell_helpers.h"
#include "support/log_capture.h"
#include "support/temp_env.h"

namespace hub {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;

void write_script(const fs::path& p, const std::string& body) {
  std::ofstream(p, std::ios::binary) << "#!/bin/sh\n" << body;
  fs::permissions(p, fs::perms(0755), fs::perm_options::replace);
}

// One recorded run of a stand-in: its arguments.
using Call = std::vector<std::string>;

class FakeDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = root_ / "bin";
    rec_ = root_ / "rec";
    fs::create_directories(bin_);
    fs::create_directories(rec_);
    (void)test::LogCapture::get();
  }

  // A stand-in that records its arguments, waits for the "release" file when asked to, then exits.
  void fake(const std::string& name, int exit_code, bool wait_for_release = false) {
    std::string body =
        "f=\"" + rec_.string() + "/" + name + ".$$\"\n" +
        "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$f\"\n";
    if (wait_for_release) {
      body += "i=0; while [ ! -e \"" + (root_ / "release").string() +
              "\" ] && [ $i -lt 400 ]; do /bin/sleep 0.05; i=$((i+1)); done\n";
    }
    body += ": > \"$f.done\"\nexit " + std::to_string(exit_code) + "\n";
    write_script(bin_ / name, body);
  }

  // The finished runs of a stand-in, in no particular order.
  std::vector<Call> calls(const std::string& name) const {
    std::vector<Call> out;
    for (const auto& e : fs::directory_iterator(rec_)) {
      const std::string file = e.path().filename().string();
      if (file.rfind(name + ".", 0) != 0 || file.size() < 5 || file.substr(file.size() - 5) != ".done")
        continue;
      std::istringstream lines(read_file(rec_ / file.substr(0, file.size() - 5)));
      std::string line;
      std::getline(lines, line);
      const int n = std::stoi(line);
      Call call;
      for (int i = 0; i < n && std::getline(lines, line); ++i) call.push_back(line);
      out.push_back(call);
    }
    return out;
  }

  // Waits (up to 10 s) until a stand-in has finished count runs.
  std::vector<Call> wait_for_calls(const std::string& name, std::size_t count = 1) const {
    for (int i = 0; i < 400 && calls(name).size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return calls(name);
  }

  std::string path_first() const { return bin_.string() + ":" + std::getenv("PATH"); }

  test::TempDir tmp_{"hub-shell-test-"};
  const fs::path root_ = tmp_.path();
  fs::path bin_;
  fs::path rec_;
};

TEST_F(FakeDesktop, OpenLinkPassesTheUrlAsOneArgument) {
  fake("xdg-open", 0);
  ScopedEnv path("PATH", path_first());
  const std::string url = "https://www.brindlecot.example/notes?a=1&b=$(id);c='x'";
  open_link(url);
  EXPECT_EQ(calls("xdg-open"), (std::vector<Call>{{url}}));
}

TEST_F(FakeDesktop, OpenLinkRefusesAnythingButWebUrlsAndLogsNothing) {
  fake("xdg-open", 0);
  ScopedEnv path("PATH", path_first());
  const std::string before = test::LogCapture::get().text();
  for (const char* url : {"file:///etc/passwd", "/bin/sh", "--help", "javascript:alert(1)", "", "https://"}) {
    open_link(url);
  }
  EXPECT_TRUE(calls("xdg-open").empty());
  EXPECT_EQ(test::LogCapture::get().text(), before);
}

TEST_F(FakeDesktop, OpenLinkDropsAFailure) {
  fake("xdg-open", 3);
  ScopedEnv path("PATH", path_first());
  const std::string before = test::LogCapture::get().text();
  open_link("https://www.brindlecot.example/");
  EXPECT_EQ(calls("xdg-open").size(), 1u);
  EXPECT_EQ(test::LogCapture::get().text(), before);
}

TEST_F(FakeDesktop, OpenProgramHandsFilesAndFoldersToXdgOpenAsOneArgument) {
  fake("xdg-open", 0);
  ScopedEnv path("PATH", path_first());
  const fs::path folder = root_ / "My Docs";
  fs::create_directories(folder);
  std::ofstream(folder / "read me.txt") << "x";
  open_program(folder / "read me.txt");
  open_program(folder);
  // A relative name that starts with '-' must not read as an option.
  EXPECT_TRUE(platform::launch_program("-readme.txt").ok());
  auto got = calls("xdg-open");
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got,
            (std::vector<Call>{{"./-readme.txt"}, {(folder).string()}, {(folder / "read me.txt").string()}}));
}

TEST_F(FakeDesktop, OpenProgramStartsAnExecutableDirectlyInASessionOfItsOwn) {
  fake("xdg-open", 0);
  ScopedEnv path("PATH", path_first());
  const fs::path app = root_ / "My App" / "run me";
  fs::create_directories(app.parent_path());
  const fs::path out = root_ / "app-ran";
  write_script(app, "echo \"$# $$ $(cut -d' ' -f6 /proc/$$/stat)\" > \"" + out.string() +
                        ".tmp\"\n/bin/mv \"" + out.string() + ".tmp\" \"" + out.string() + "\"\n");
  const std::string before = test::LogCapture::get().text();
  open_program(app);
  for (int i = 0; i < 400 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::istringstream ran(read_file(out));
  int args = -1, pid = 0, sid = -1;
  ran >> args >> pid >> sid;
  EXPECT_EQ(args, 0);
  EXPECT_EQ(pid, sid);  // a session leader
  EXPECT_TRUE(calls("xdg-open").empty());
  EXPECT_EQ(test::LogCapture::get().text(), before);
}

TEST_F(FakeDesktop, OpenProgramLogsEveryKindOfFailure) {
  fake("xdg-open", 4);
  const fs::path missing = root_ / "no such" / "app";
  const fs::path broken = root_ / "broken";
  std::ofstream(broken) << "\x7f"
                           "ELF not really";
  fs::permissions(broken, fs::perms(0755), fs::perm_options::replace);
  {
    ScopedEnv path("PATH", path_first());
    auto r = platform::launch_program(missing);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "xdg-open exited with code 4");
    open_program(missing);
    EXPECT_TRUE(test::LogCapture::get().has_line(
        "ERROR", "BrindlecotHub", "failed to launch " + missing.string() + ": xdg-open exited with code 4"));
    // An executable that cannot be run: the failed start is the launch's failure.
    open_program(broken);
    EXPECT_TRUE(test::LogCapture::get().has_line(
        "ERROR", "BrindlecotHub", "failed to launch " + broken.string() + ": Exec format error"));
  }
  // No xdg-open at all.
  fs::remove(bin_ / "xdg-open");
  ScopedEnv path("PATH", bin_.string());
  auto r = platform::launch_program(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cannot start xdg-open: No such file or directory");
}

TEST_F(FakeDesktop, RevealAsksTheFileManagerAndDoesNotWait) {
  fake("dbus-send", 0, /*wait_for_release=*/true);
  fake("xdg-open", 0);
  ScopedEnv path("PATH", path_first());
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
  const fs::path file = root_ / "Down loads" / "plug-in, v2 (100%).zip";
  reveal_in_explorer(file);
  // dbus-send is still waiting for the release file: reveal returned without waiting for it.
  EXPECT_TRUE(calls("dbus-send").empty());
  std::ofstream(root_ / "release") << "go";
  auto got = wait_for_calls("dbus-send");
  std::string uri = "file://" + root_.string() + "/Down%20loads/plug-in%2C%20v2%20%28100%25%29.zip";
  EXPECT_EQ(
      got, (std::vector<Call>{{"--bus=unix:path=/run/user/1000/bus", "--dest=org.freedesktop.FileManager1",
                               "--type=method_call", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1.ShowItems", "array:string:" + uri, "string:"}}));
  EXPECT_TRUE(calls("xdg-open").empty());
}

// A listening Unix socket at path, closed at the end of the scope.
class ListeningSocket {
 public:
  explicit ListeningSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    EXPECT_EQ(::listen(fd_, 1), 0);
  }
  ~ListeningSocket() { ::close(fd_); }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

 private:
  int fd_;
};

// libdbus, asked for the session bus, takes DBUS_SESSION_BUS_ADDRESS when it is set and not empty, else
// $XDG_RUNTIME_DIR/bus when that is a socket of the user's own (not followed when it is a link), else it
// autolaunches a bus on the display. The file manager is asked over a bus only when one is known
// without that, and at exactly the address found; otherwise the folder is opened.
TEST_F(FakeDesktop, RevealUsesOnlyASessionBusThatIsKnownAndNeverAutolaunchesOne) {
  fake("dbus-send", 0);
  fake("xdg-open", 0);
  ScopedEnv path("PATH", path_first());
  ScopedEnv display("DISPLAY", ":0");
  const fs::path runtime = root_ / "run";
  fs::create_directories(runtime / "sock");
  const ListeningSocket socket(runtime / "sock" / "bus");
  const fs::path file = root_ / "Down loads" / "a.zip";
  const Call folder{(root_ / "Down loads").string()};

  struct Case {
    const char* what;
    std::optional<std::string> address;
    std::optional<std::string> runtime_dir;
    std::function<void()> make_bus;  // what $XDG_RUNTIME_DIR/bus is
    std::optional<std::string> bus;  // the address asked, or the folder opened (nullopt)
  };
  const fs::path bus_path = runtime / "bus";
  const auto none = [] {};
  const std::vector<Case> cases = {
      {"nothing set", std::nullopt, std::nullopt, none, std::nullopt},
      {"an empty address", "", std::nullopt, none, std::nullopt},
      {"no bus in the runtime folder", std::nullopt, runtime.string(), none, std::nullopt},
      {"a regular file as the bus", std::nullopt, runtime.string(), [&] { std::ofstream(bus_path) << "x"; },
       std::nullopt},
      {"a link to a socket as the bus", std::nullopt, runtime.string(),
       [&] { fs::create_symlink(runtime / "sock" / "bus", bus_path); }, std::nullopt},
      {"the autolaunch address", "autolaunch:", std::nullopt, none, std::nullopt},
      {"an address list that ends in autolaunch", "unix:path=/nowhere;autolaunch:scope=*user", std::nullopt,
       none, std::nullopt},
      {"an address that cannot be read", "unix", std::nullopt, none, std::nullopt},
      {"an address", "unix:path=/run/user/1000/bus,guid=0123", std::nullopt, none,
       "unix:path=/run/user/1000/bus,guid=0123"},
      {"an address before the runtime folder", "unix:abstract=/tmp/dbus-x", runtime.string(),
       [&] { fs::rename(runtime / "sock" / "bus", bus_path); }, "unix:abstract=/tmp/dbus-x"},
      {"a socket of the user's own in the runtime folder", std::nullopt, runtime.string(), none,
       "unix:path=" + bus_path.string()},
      {"an empty address and the runtime folder's socket", "", runtime.string(), none,
       "unix:path=" + bus_path.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(rec_);
    fs::create_directories(rec_);
    if (fs::is_symlink(bus_path) || fs::is_regular_file(bus_path)) fs::remove(bus_path);
    c.make_bus();
    {
      ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
      ScopedEnv runtime_dir("XDG_RUNTIME_DIR", c.runtime_dir);
      reveal_in_explorer(file);
    }
    if (c.bus) {
      const auto got = wait_for_calls("dbus-send");
      ASSERT_EQ(got.size(), 1u);
      ASSERT_FALSE(got[0].empty());
      EXPECT_EQ(got[0][0], "--bus=" + *c.bus);
      EXPECT_TRUE(calls("xdg-open").empty());
    } else {
      EXPECT_EQ(wait_for_calls("xdg-open"), (std::vector<Call>{folder}));
      EXPECT_TRUE(calls("dbus-send").empty());
    }
  }
  // A socket that belongs to someone else is not the user's bus either.
  if (::geteuid() == 0) {
    fs::remove_all(rec_);
    fs::create_directories(rec_);
    ASSERT_TRUE(fs::exists(bus_path));
    ASSERT_EQ(::lchown(bus_path.c_str(), 4321, 4321), 0);
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.string());
    reveal_in_explorer(file);
    EXPECT_EQ(wait_for_calls("xdg-open"), (std::vector<Call>{folder}));
    EXPECT_TRUE(calls("dbus-send").empty());
  }
}

// xdg-open's own desktop detection asks the session bus (dbus-send), and GLib programs it starts would
// too: without a bus that is known, each would autolaunch one. xdg-open is given an address that names
// no bus instead; with a bus, its environment is left as it is.
TEST_F(FakeDesktop, WithoutAKnownBusXdgOpenGetsNoBusToStart) {
  write_script(bin_ / "xdg-open", "printf '%s\\n' \"${DBUS_SESSION_BUS_ADDRESS-unset}\" \"$@\" > \"" +
                                      (rec_ / "xdg-open.tmp").string() + "\"\n/bin/mv \"" +
                                      (rec_ / "xdg-open.tmp").string() + "\" \"" +
                                      (rec_ / "xdg-open.seen").string() + "\"\n");
  ScopedEnv path("PATH", path_first());
  ScopedEnv display("DISPLAY", ":0");
  ScopedEnv runtime_dir("XDG_RUNTIME_DIR", (root_ / "no-runtime").string());
  const auto seen = [&]() {
    for (int i = 0; i < 400 && !fs::exists(rec_ / "xdg-open.seen"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::vector<std::string> lines;
    std::istringstream in(read_file(rec_ / "xdg-open.seen"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(rec_ / "xdg-open.seen");
    return lines;
  };
  {
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    reveal_in_explorer(root_ / "a.zip");
    EXPECT_EQ(seen(), (std::vector<std::string>{"disabled:", root_.string()}));
    open_link("https://www.brindlecot.example/");
    EXPECT_EQ(seen(), (std::vector<std::string>{"disabled:", "https://www.brindlecot.example/"}));
  }
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
  open_link("https://www.brindlecot.example/");
  EXPECT_EQ(seen(),
            (std::vector<std::string>{"unix:path=/run/user/1000/bus", "https://www.brindlecot.example/"}));
}

TEST_F(FakeDesktop, RevealFallsBackToOpeningTheFolder) {
  fake("xdg-open", 0);
  ScopedEnv path("PATH", bin_.string());  // no dbus-send anywhere
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
  const fs::path file = root_ / "Down loads" / "a.zip";
  reveal_in_explorer(file);
  EXPECT_EQ(wait_for_calls("xdg-open"), (std::vector<Call>{{(root_ / "Down loads").string()}}));
}

}  // namespace
}  // namespace hub
