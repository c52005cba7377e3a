// The announcements state file against what else may stand at its name: FIFOs, sockets, devices and
// links to them (Linux's; windows/CMakeLists.txt keeps this file to Linux).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "announcements/state.h"
#include "state_fixture.h"

namespace hub::announcements {
namespace {

// Loads the state on another thread; a load that takes longer than half a minute is a failure (and is
// then released by what `unblock` does).
State load_within_seconds(const std::function<void()>& unblock = [] {}) {
  auto loaded = std::async(std::launch::async, [] { return load_announcements_state(); });
  if (loaded.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "loading the state did not end";
    unblock();
  }
  return loaded.get();
}

long peak_rss_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST_F(StateFile, OnlyARegularFileIsReadAndOnlyUpToTheCap) {
  const std::string good = R"({"seen":["a"],"baseline_done":true})";
  const State read{{"a"}, true};
  const fs::path elsewhere = home_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "state.json", std::ios::binary) << good;
  ASSERT_EQ(::mkfifo((elsewhere / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::function<void()> make;
    State state;
  };
  const auto pad_to = [&](std::size_t size) {
    std::string text = good;
    text.resize(size, ' ');
    return text;
  };
  const std::vector<Case> cases{
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, {}},
      {"a link to a FIFO", [&] { fs::create_symlink(elsewhere / "fifo", file()); }, {}},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file()); }, {}},
      {"a link to /dev/null", [&] { fs::create_symlink("/dev/null", file()); }, {}},
      {"a folder", [&] { fs::create_directory(file()); }, {}},
      {"a socket",
       [&] {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", file().c_str());
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << file();
         ::close(fd);
       },
       {}},
      {"a link to a regular file", [&] { fs::create_symlink(elsewhere / "state.json", file()); }, read},
      {"a regular file of exactly the cap", [&] { write(pad_to(STATE_MAX_BYTES)); }, read},
      {"a regular file one byte past the cap", [&] { write(pad_to(STATE_MAX_BYTES + 1)); }, {}},
  };
  fs::create_directories(file().parent_path());
  const long rss_before = peak_rss_kib();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file());
    c.make();
    EXPECT_EQ(load_within_seconds([&] {
                // A reader stuck opening a FIFO goes on once a writer comes and goes.
                const int fd = ::open(file().c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
              }),
              c.state);
  }
  // Nothing was read past the cap (/dev/zero never ends, and reading it for the time limit would take
  // gigabytes). The bound leaves room for what a sanitizer's own bookkeeping adds to the peak.
  EXPECT_LT(peak_rss_kib() - rss_before, 256 * 1024);

  // The next save replaces what stood at the name with the state file, and never writes through it.
  fs::remove_all(file());
  fs::create_symlink("/dev/null", file());
  save_announcements_state(read);
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(load_announcements_state(), read);
}

}  // namespace
}  // namespace hub::announcements
