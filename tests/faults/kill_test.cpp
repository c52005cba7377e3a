// Writers killed with SIGKILL at random points: a child process runs one of the Hub's writers in a
// loop (the announcements state, the icon cache, log bundles, plug-in downloads) and is killed again
// and again. After every kill each file holds one complete version, old or new; afterwards the start-up
// sweep of stale temporaries leaves only whole files and the user's own files of similar names, and a
// fresh reader and writer in this process work on what the killed ones left.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "announcements/state.h"
#include "fault_files.h"
#include "handlers/stale_files.h"
#include "hub_core.h"
#include "icons/icon_cache.h"
#include "installer/plugin_download.h"
#include "log_bundle/log_bundle.h"
#include "support/http_test_server.h"
#include "support/temp_env.h"
#include "writer_versions.h"

extern char** environ;

namespace hub::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Kills per writer, and the longest a writer runs (after its start) before its kill.
constexpr int KILLS = 10;
constexpr int MAX_LIFE_MS = 200;

// One line from the writer (without its end), or "" after 10 s or at its end.
std::string read_line(int fd) {
  std::string line;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    if (::poll(&p, 1, 10000) != 1 || ::read(fd, &c, 1) != 1) return "";
    if (c == '\n') return line;
    line += c;
  }
}

class KilledWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.emplace("hub-killed-");
    use_home(home_->path());
    // No file manager: revealing a download fails at once, as it may.
    path_.emplace("PATH", (home_->path() / "no-bin").string());
    const unsigned seed = std::random_device{}();
    random_.seed(seed);
    RecordProperty("seed", static_cast<int>(seed));
    std::printf("kill points seeded with %u\n", seed);
  }

  // Starts the writer, lets it run for a random while and kills it; then `check` looks at what it left.
  template <class Check>
  void kill_repeatedly(const std::vector<std::string>& args, Check check) {
    std::vector<std::string> words = {HUB_FAULT_WRITER};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::uniform_int_distribution<int> life(0, MAX_LIFE_MS);
    for (int round = 0; round < KILLS; ++round) {
      int out[2];
      ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
      }
      ::close(out[1]);
      // The writer's start takes a while on a busy machine: the random life counts from its "ready"
      // line, and every other round from its "wrote" line (so that some kills surely find a version).
      const bool started = read_line(out[0]) == "ready" && (round % 2 == 1 || read_line(out[0]) == "wrote");
      if (!started) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(out[0]);
      }
      ASSERT_TRUE(started) << "the writer did not start";
      const int ms = life(random_);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      int status = 0;
      const bool ended_early = ::waitpid(pid, &status, WNOHANG) == pid;
      if (!ended_early) {
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      }
      ::close(out[0]);  // only now: a line written to a closed pipe would end the writer early
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
          << "the writer ended by itself (" << status << ")";
      SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(ms) + " ms");
      check();
    }
  }

  // Files of the user's own beside a writer's, with names like its temporaries' (made now, so older
  // than an hour at the sweep).
  static void plant_user_files(const fs::path& folder, const std::vector<std::string>& names) {
    fs::create_directories(folder);
    for (const std::string& name : names) std::ofstream(folder / name) << "the user's own " << name;
  }
  // The regular files of the folder, by name, after the start-up sweep of an hour later.
  static std::set<std::string> files_after_the_sweep(const fs::path& folder) {
    remove_stale_temporaries(hub_temporary_places(), fs::file_time_type::clock::now() + STALE_AFTER + 1min);
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.is_regular_file()) names.insert(e.path().filename().string());
    return names;
  }
  static void expect_user_files(const fs::path& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) EXPECT_EQ(read_file(folder / name), "the user's own " + name);
  }

  std::optional<TempDir> home_;
  std::optional<ScopedEnv> path_;
  std::mt19937 random_;
};

TEST_F(KilledWriter, TheStateFileIsAlwaysOneWholeVersion) {
  const fs::path data = home_->path() / "data" / "BrindlecotHub";
  const std::vector<std::string> mine = {"announcements.json.backup", "announcements.json.old123",
                                         ".announcements.json.swp", "announcements.json.tmp"};
  plant_user_files(data, mine);
  std::set<unsigned> versions;
  kill_repeatedly({"state"}, [&] {
    const auto path = announcements::announcements_state_path();
    ASSERT_TRUE(path);
    if (!fs::exists(*path)) return;  // killed before its first write
    const auto state = announcements::parse_announcements_state(read_file(*path));
    ASSERT_TRUE(state) << "a torn state file";
    ASSERT_EQ(state->seen.size(), 3000u);
    const std::string first = *state->seen.begin();
    const unsigned n = static_cast<unsigned>(std::stoul(first.substr(1, first.find('-') - 1)));
    for (int i = 0; i < 3000; ++i) {
      ASSERT_TRUE(state->seen.count("v" + std::to_string(n) + "-" + std::to_string(i)))
          << "keys of two versions";
    }
    EXPECT_EQ(state->baseline_done, n % 2 == 1);
    versions.insert(n);
  });
  EXPECT_FALSE(versions.empty()) << "no kill came after a completed write";
  std::set<std::string> whole(mine.begin(), mine.end());
  whole.insert("announcements.json");
  EXPECT_EQ(files_after_the_sweep(data), whole);
  expect_user_files(data, mine);
  // Whatever temporary files the kills left, a fresh check reads the state and saves over it.
  announcements::State next;
  next.seen = {"fresh"};
  announcements::save_announcements_state(next);
  EXPECT_EQ(announcements::load_announcements_state(), next);
}

TEST_F(KilledWriter, EveryCachedIconIsWhole) {
  const fs::path icons = home_->path() / "data" / "BrindlecotHub" / "icons";
  auto inline_data = [](unsigned n) { return to_base64(icon_bytes(n)); };
  const std::vector<std::string> mine = {".1-x.tmp", "kit.tmp", ".12-3.tmp.png.bak"};
  plant_user_files(icons, mine);
  std::set<unsigned> versions;
  kill_repeatedly({"icon"}, [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(icons, ec)) {
      if (e.path().extension() != ".png") continue;  // a killed writer's temporary file, or the user's
      const std::string bytes = read_file(e.path());
      ASSERT_EQ(bytes.rfind("ICON ", 0), 0u) << "a torn icon " << e.path();
      const unsigned n = static_cast<unsigned>(std::stoul(bytes.substr(5, 6)));
      ASSERT_TRUE(bytes == icon_bytes(n)) << "icon " << n << " is not whole (" << bytes.size() << " bytes)";
      EXPECT_EQ(e.path().filename().string(), "kit-" + icon_cache_key(inline_data(n)) + ".png");
      versions.insert(n);
    }
  });
  EXPECT_FALSE(versions.empty()) << "no kill came after a completed write";
  for (const std::string& name : files_after_the_sweep(icons)) {
    if (std::find(mine.begin(), mine.end(), name) != mine.end()) continue;
    EXPECT_TRUE(name.starts_with("kit-") && name.ends_with(".png")) << name << " stayed";
  }
  expect_user_files(icons, mine);
  // A fresh start uses what the kills left and caches another icon beside it.
  ASSERT_GE(sodium_init(), 0);
  HubCore core;
  AppEntry kept_entry;
  kept_entry.id = "kit";
  kept_entry.icon_data = inline_data(*versions.rbegin());
  AppEntry other;
  other.id = "fresh";
  other.icon_data = inline_data(0);
  std::optional<fs::path> kept, added;
  auto fetch = [&]() -> asio::awaitable<void> {
    kept = co_await fetch_icon(core.context().client, kept_entry);
    added = co_await fetch_icon(core.context().client, other);
  };
  ASSERT_TRUE(core.run(fetch()));
  ASSERT_TRUE(kept && added);
  EXPECT_TRUE(read_file(*kept) == icon_bytes(*versions.rbegin()));
  EXPECT_TRUE(read_file(*added) == icon_bytes(0));
}

TEST_F(KilledWriter, EveryLogBundleIsAWholeZip) {
  const fs::path desktop = home_->path() / "Desktop";
  fs::create_directories(desktop);
  std::ofstream(home_->path() / "config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
  const fs::path logs = home_->path() / "data" / "BrindlecotHub" / "logs";
  fs::create_directories(logs);
  const std::string log = noise(400000, 1);
  std::ofstream(logs / "hub.log.big", std::ios::binary) << log;
  const std::vector<std::string> mine = {".BrindlecotHub-Logs-notes.zip.part",
                                         ".BrindlecotHub-Logs-x.zip.tmp",
                                         "BrindlecotHub-Logs-mine.zip.0a1b2c3d.tmp"};
  plant_user_files(desktop, mine);
  std::set<std::string> headers;
  kill_repeatedly({"bundle"}, [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(desktop, ec)) {
      const std::string name = e.path().filename().string();
      if (name.front() == '.') continue;  // a killed writer's unfinished part, never the bundle's name
      if (std::find(mine.begin(), mine.end(), name) != mine.end()) continue;
      ASSERT_EQ(name.rfind("BrindlecotHub-Logs-", 0), 0u) << name;
      const auto files = zip_files(e.path());
      ASSERT_TRUE(files) << "a torn bundle " << name;
      bool has_log = false;
      for (const auto& [entry, data] : *files) {
        if (entry.ends_with("/summary.txt")) {
          ASSERT_EQ(data.rfind("bundle ", 0), 0u);
          headers.insert(data.substr(0, data.find('\n')));
        }
        if (entry.ends_with("/hub.log.big")) has_log = data == log;
      }
      EXPECT_TRUE(has_log) << name;
    }
  });
  EXPECT_FALSE(headers.empty()) << "no kill came after a completed bundle";
  for (const std::string& name : files_after_the_sweep(desktop)) {
    if (std::find(mine.begin(), mine.end(), name) != mine.end()) continue;
    EXPECT_TRUE(name.starts_with("BrindlecotHub-Logs-") && name.ends_with(".zip")) << name << " stayed";
    EXPECT_TRUE(zip_files(desktop / name)) << name;
  }
  expect_user_files(desktop, mine);
  // Nor is any staging folder of the killed collections left in the Hub's temporary folder.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home_->path() / "tmp", ec))
    for (const auto& staging : fs::directory_iterator(e.path(), ec))
      ADD_FAILURE() << staging.path() << " stayed";
  auto fresh = log_bundle::collect_logs_blocking({}, "fresh\n", std::chrono::system_clock::now() + 1h);
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_TRUE(zip_files(fresh.value().archive));
}

TEST_F(KilledWriter, TheDownloadedPlugInIsAlwaysOneWholeVersion) {
  const fs::path downloads = home_->path() / "Downloads";
  fs::create_directories(downloads);
  constexpr std::size_t SIZE = 1 << 20;
  auto body_of = [&](unsigned n) { return "PLUGIN " + std::to_string(n) + "\n" + noise(SIZE, n); };
  HttpTestServer server;
  std::atomic<unsigned> served{0};
  server.route("/plugin.zip", [&](const HttpRequest&) { return HttpResponse{200, body_of(++served)}; });
  // A browser's unfinished download of the same file, and other names like a temporary's.
  const std::vector<std::string> mine = {"plugin.zip.part", ".plugin.zip.tmp", "plugin.zip.tmp"};
  plant_user_files(downloads, mine);
  std::set<unsigned> versions;
  kill_repeatedly({"download", server.url("/plugin.zip")}, [&] {
    const fs::path file = downloads / "plugin.zip";
    if (!fs::exists(file)) return;
    const std::string bytes = read_file(file);
    ASSERT_EQ(bytes.rfind("PLUGIN ", 0), 0u) << "a torn download";
    const unsigned n = static_cast<unsigned>(std::stoul(bytes.substr(7)));
    ASSERT_TRUE(bytes == body_of(n)) << "version " << n << " is not whole (" << bytes.size() << " bytes)";
    versions.insert(n);
  });
  EXPECT_FALSE(versions.empty()) << "no kill came after a completed download";
  std::set<std::string> whole(mine.begin(), mine.end());
  whole.insert("plugin.zip");
  EXPECT_EQ(files_after_the_sweep(downloads), whole);
  // A fresh start downloads again over what the kills left.
  AppEntry plug;
  plug.id = "prism";
  plug.name = "Brindlecot Prism Plus";
  plug.windows_download = server.url("/plugin.zip");
  HubCore core({plug});
  ASSERT_TRUE(core.run(run_download(core.context(), "prism", 5s)));
  EXPECT_EQ(core.ui().app_row(0).status, static_cast<int>(AppStatus::SavedToDownloads))
      << core.ui().app_row(0).message;
  EXPECT_TRUE(read_file(downloads / "plugin.zip") == body_of(served.load()));
  EXPECT_EQ(files_after_the_sweep(downloads), whole);
  expect_user_files(downloads, mine);
}

}  // namespace
}  // namespace hub::test
