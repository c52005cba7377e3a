// Every writer on a full disk: a plug-in download, an install download, an icon written into the cache,
// the announcements state file and a log bundle, each onto a small tmpfs mounted in a private mount
// namespace. Afterwards every file holds its old content or none (never a torn one), no temporary file
// is left, and the failure is reported as such.
//
// Each case runs in a child process (a death test in the "threadsafe" style re-runs this binary), which
// unshares its mount namespace before it starts any thread; the mounts vanish with it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "announcements/replace_file.h"
#include "announcements/state.h"
#include "fault_files.h"
#include "hub_core.h"
#include "icons/builtin_icons.h"
#include "icons/icon_cache.h"
#include "installer/folders.h"
#include "installer/installer.h"
#include "installer/plugin_download.h"
#include "log_bundle/log_bundle.h"
#include "platform/platform.h"
#include "support/http_test_server.h"
#include "support/temp_env.h"
#include "writer_versions.h"

namespace hub::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* NO_SPACE = "No space left on device";

// Why a private tmpfs cannot be mounted here, or "" when it can. Tried in a short child process that
// makes system calls only.
std::string mount_refusal() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    char dir[] = "/tmp/hub-mount-probe-XXXXXX";
    if (::mkdtemp(dir) == nullptr) ::_exit(100);
    int rc = 0;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir, "tmpfs", 0, "size=64k") != 0) {
      rc = errno;
    } else {
      ::umount2(dir, MNT_DETACH);
    }
    ::rmdir(dir);
    ::_exit(rc);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return "the probe could not run";
  if (WEXITSTATUS(status) == 0) return "";
  if (WEXITSTATUS(status) == 100) return "no temporary folder for the probe";
  return std::string("mounting a private tmpfs is not permitted: ") + std::strerror(WEXITSTATUS(status));
}

// What went wrong in the child, printed on its standard error at the end.
class Problems {
 public:
  void check(bool ok, const std::string& what) {
    if (!ok) list_.push_back(what);
  }
  template <class A, class B>
  void equal(const A& got, const B& want, const std::string& what) {
    if (!(got == want)) {
      std::ostringstream s;
      s << what << ": got [" << got << "], want [" << want << "]";
      list_.push_back(s.str());
    }
  }
  int report() const {
    for (const std::string& p : list_) std::fprintf(stderr, "FAILED: %s\n", p.c_str());
    return list_.empty() ? 0 : 1;
  }

 private:
  std::vector<std::string> list_;
};

// The child's world: a fresh home in the namespace of its own, small tmpfs mounts on chosen folders,
// removed with the home at the end.
class Sandbox {
 public:
  Sandbox() : home_(make_home()) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      throw std::runtime_error(std::string("private mount namespace: ") + std::strerror(errno));
    }
    use_home(home_);
  }
  ~Sandbox() {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  const fs::path& home() const { return home_; }

  // folder (created) becomes an empty tmpfs of `bytes`.
  void small_disk(const fs::path& folder, std::size_t bytes) {
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      throw std::runtime_error("mount " + folder.string() + ": " + std::strerror(errno));
    }
    mounts_.push_back(folder);
  }

  // The mount at folder (one of small_disk's) takes no more writes; mounts below it still do.
  static void read_only(const fs::path& folder) {
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      throw std::runtime_error("read-only " + folder.string() + ": " + std::strerror(errno));
    }
  }

  // Fills the file system of `folder` up to `free_bytes` short of full, with a file named `name`.
  static void fill(const fs::path& folder, std::size_t free_bytes, const std::string& name = "filler") {
    const fs::path p = folder / name;
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("filler: " + std::string(std::strerror(errno)));
    const std::string block(4096, 'f');
    off_t size = 0;
    for (;;) {
      const ssize_t n = ::write(fd, block.data(), block.size());
      if (n <= 0) break;
      size += n;
    }
    if (::ftruncate(fd, size > static_cast<off_t>(free_bytes) ? size - static_cast<off_t>(free_bytes) : 0) !=
        0) {
      ::close(fd);
      throw std::runtime_error("filler truncate failed");
    }
    ::close(fd);
  }

 private:
  static fs::path make_home() {
    std::string pattern = "/tmp/hub-full-disk-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }
  fs::path home_;
  std::vector<fs::path> mounts_;
};

// Runs the case in this (child) process and ends it with 0 when it found no problem.
[[noreturn]] void run_case(const std::function<void(Sandbox&, Problems&)>& body) {
  Problems problems;
  int code = 0;
  try {
    Sandbox sandbox;
    body(sandbox, problems);
    code = problems.report();
  } catch (const std::exception& e) {
    problems.report();
    std::fprintf(stderr, "FAILED: %s\n", e.what());
    code = 2;
  }
  std::fflush(nullptr);
  ::_exit(code);
}

// Every entry below the folder, as paths relative to it.
std::set<std::string> tree(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out.insert(fs::relative(it->path(), folder).string());
  }
  return out;
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const std::string why = mount_refusal(); !why.empty()) GTEST_SKIP() << why;
  }
};

AppEntry plugin_entry(const std::string& url) {
  AppEntry e;
  e.id = "prism";
  e.name = "Brindlecot Prism Plus";
  e.windows_download = url;
  return e;
}

TEST_F(FullDisk, APluginDownloadKeepsTheEarlierCopyAndLeavesNoPart) {
  EXPECT_EXIT(run_case([](Sandbox& box, Problems& p) {
                const fs::path downloads = box.home() / "Downloads";
                box.small_disk(downloads, 256 * 1024);
                HttpTestServer server;
                const std::string earlier = noise(40000, 1);
                server.route("/plugin.zip", HttpResponse{200, earlier});
                HubCore core({plugin_entry(server.url("/plugin.zip"))});
                p.check(core.run(run_download(core.context(), "prism", 5s)), "first download ended");
                p.check(read_file(downloads / "plugin.zip") == earlier, "the earlier copy was saved");

                server.route("/plugin.zip", HttpResponse{200, noise(1 << 20, 2)});
                p.check(core.run(run_download(core.context(), "prism", 5s)), "download ended");
                const AppTile row = core.ui().app_row(0);
                p.equal(row.status, static_cast<int>(AppStatus::Plugin), "status");
                p.equal(row.message, std::string("write failed: ") + NO_SPACE, "message");
                p.check(read_file(downloads / "plugin.zip") == earlier, "the earlier copy is unchanged");
                p.equal(tree(downloads).size(), 1u, "files in Downloads");

                // The space the unfinished copy took is free again: a download that fits works.
                const std::string next = noise(100000, 3);
                server.route("/plugin.zip", HttpResponse{200, next});
                p.check(core.run(run_download(core.context(), "prism", 5s)), "next download ended");
                p.equal(core.ui().app_row(0).status, static_cast<int>(AppStatus::SavedToDownloads),
                        "next status");
                p.check(read_file(downloads / "plugin.zip") == next, "the next copy is whole");
                p.equal(tree(downloads).size(), 1u, "files in Downloads after the next download");
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(FullDisk, AnInstallDownloadFailsAndNothingRuns) {
  EXPECT_EXIT(run_case([](Sandbox& box, Problems& p) {
                box.small_disk(box.home() / "tmp", 256 * 1024);
                HttpTestServer server;
                const fs::path mark = box.home() / "ran";
                server.route("/setup.exe", HttpResponse{200, "#!/bin/sh\ntouch '" + mark.string() + "'\n" +
                                                                 std::string(1 << 20, '#')});
                AppEntry anvil;
                anvil.id = "anvil";
                anvil.name = "Brindlecot Anvil";
                HubCore core({anvil});
                ReleaseInfo release;
                release.version = "2.4.0";
                release.url = server.url("/setup.exe");
                release.ed_signature = std::string(88, 'A');
                core.context().releases->insert("anvil", release);
                p.check(core.run(run_install(core.context(), "anvil")), "install ended");
                const AppTile row = core.ui().app_row(0);
                p.equal(row.status, static_cast<int>(AppStatus::Failed), "status");
                p.equal(row.message, std::string("write failed: ") + NO_SPACE, "message");
                p.check(!fs::exists(mark), "nothing ran");
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(FullDisk, WithoutItsPrivateTemporaryFolderInstallsAndDownloadsFailAndUseNoOtherFolder) {
  EXPECT_EXIT(run_case([](Sandbox& box, Problems& p) {
                // The system's temporary folder takes no new folder, but holds a writable one of the
                // Hub's name that anyone may have made.
                const fs::path tmp = box.home() / "tmp";
                box.small_disk(tmp, 256 * 1024);
                const fs::path planted = tmp / "BrindlecotHub";
                box.small_disk(planted, 256 * 1024);
                fs::permissions(planted, fs::perms::all);
                Sandbox::read_only(tmp);

                HttpTestServer server;
                server.route("/setup.exe", HttpResponse{200, "#!/bin/sh\nexit 0\n"});
                server.route("/plugin.zip", HttpResponse{200, "plug-in"});
                AppEntry anvil;
                anvil.id = "anvil";
                anvil.name = "Brindlecot Anvil";
                // No Downloads folder: the plug-in would go to the temporary folder.
                HubCore core({anvil, plugin_entry(server.url("/plugin.zip"))});
                ReleaseInfo release;
                release.version = "2.4.0";
                release.url = server.url("/setup.exe");
                release.ed_signature = std::string(88, 'A');
                core.context().releases->insert("anvil", release);

                p.check(core.run(run_install(core.context(), "anvil")), "install ended");
                const AppTile installed = core.ui().app_row(0);
                p.equal(installed.status, static_cast<int>(AppStatus::Failed), "install status");
                p.check(installed.message.rfind("cannot create temp file: ", 0) == 0,
                        "install message: " + installed.message);
                p.check(core.run(run_download(core.context(), "prism", 5s)), "download ended");
                const AppTile downloaded = core.ui().app_row(1);
                p.equal(downloaded.status, static_cast<int>(AppStatus::Plugin), "download status");
                p.check(downloaded.message.rfind("cannot create file: ", 0) == 0,
                        "download message: " + downloaded.message);
                p.equal(tree(planted).size(), 0u, "entries in the folder of the Hub's name");
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(FullDisk, AnIconThatDoesNotFitLeavesNoCacheFileAndTheEarlierIconsStay) {
  EXPECT_EXIT(
      run_case([](Sandbox& box, Problems& p) {
        const fs::path data = box.home() / "data";
        box.small_disk(data, 512 * 1024);
        HttpTestServer server;
        HubCore core;
        const fs::path icons = data / "BrindlecotHub" / "icons";

        // An earlier icon, then the disk is full but for a little.
        AppEntry earlier;
        earlier.id = "anvil";
        earlier.icon_data = to_base64(noise(3000, 4));  // undecodable: kept as it is
        std::optional<fs::path> first;
        auto fetch_first = [&]() -> asio::awaitable<void> {
          first = co_await fetch_icon(core.context().client, earlier);
        };
        p.check(core.run(fetch_first()), "first fetch ended");
        p.check(first && read_file(*first) == noise(3000, 4), "the earlier icon was cached");
        const std::set<std::string> before = tree(icons);
        Sandbox::fill(data, 8 * 1024);

        // Inline data and a URL body too large for what is left; the built-in icon does not fit
        // either, or fits whole.
        server.route("/big.png", HttpResponse{200, noise(200000, 5)});
        AppEntry big;
        big.id = "lattice";
        big.icon_data = to_base64(noise(150000, 6));
        big.icon_url = server.url("/big.png");
        std::optional<fs::path> got;
        auto fetch_big = [&]() -> asio::awaitable<void> {
          got = co_await fetch_icon(core.context().client, big);
        };
        p.check(core.run(fetch_big()), "fetch ended");
        const std::span<const unsigned char> builtin = builtin_icon_png("lattice");
        const std::string builtin_bytes(reinterpret_cast<const char*>(builtin.data()), builtin.size());
        if (got) {
          p.equal(got->filename().string(), std::string("lattice.bundled.png"), "fallback icon");
          p.check(read_file(*got) == builtin_bytes, "the built-in icon is whole");
        }
        std::set<std::string> after = tree(icons);
        after.erase("lattice.bundled.png");
        p.check(after == before, "the cache holds only the earlier icon");
        p.check(read_file(*first) == noise(3000, 4), "the earlier icon is unchanged");

        // With room again, the icon is fetched and written whole.
        fs::remove(data / "filler");
        p.check(core.run(fetch_big()), "second fetch ended");
        p.check(got && got->filename().string().rfind("lattice-", 0) == 0, "the inline icon is cached now");
        p.check(got && read_file(*got) == noise(150000, 6), "the cached icon is whole");
      }),
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FullDisk, TheStateFileKeepsItsOldContent) {
  EXPECT_EXIT(
      run_case([](Sandbox& box, Problems& p) {
        const fs::path data = box.home() / "data";
        box.small_disk(data, 256 * 1024);
        announcements::State old;
        old.seen = {"guid:first", "guid:second"};
        old.baseline_done = true;
        announcements::save_announcements_state(old);
        const auto path = announcements::announcements_state_path();
        p.check(path.has_value(), "state path");
        const std::string old_text = read_file(*path);
        p.equal(old_text, announcements::format_announcements_state(old), "old file");
        Sandbox::fill(data, 4 * 1024);

        announcements::State big = old;
        for (int i = 0; i < 5000; ++i) big.seen.insert("guid:item-" + std::to_string(i));
        p.check(!announcements::replace_file_contents(*path, announcements::format_announcements_state(big)),
                "the failed replacement is reported");
        announcements::save_announcements_state(big);  // ignored by design, but must not tear
        p.equal(read_file(*path), old_text, "file after the failed writes");
        p.check(announcements::load_announcements_state() == old, "the old state reads back");
        p.equal(tree(data / HUB_FOLDER_NAME).size(), 1u, "files beside the state");

        fs::remove(data / "filler");
        announcements::save_announcements_state(big);
        p.check(announcements::load_announcements_state() == big, "with room the new state is saved");
      }),
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FullDisk, ALogBundleThatDoesNotFitIsReportedAndLeavesTheDesktopAsItWas) {
  EXPECT_EXIT(
      run_case([](Sandbox& box, Problems& p) {
        const fs::path desktop = box.home() / "Desktop";
        box.small_disk(desktop, 256 * 1024);
        std::ofstream(box.home() / "config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
        const fs::path logs = box.home() / "data" / HUB_FOLDER_NAME / "logs";
        fs::create_directories(logs);
        std::ofstream(logs / "hub.log.small", std::ios::binary) << "a small log\n";
        const auto now = std::chrono::system_clock::now();

        auto earlier = log_bundle::collect_logs_blocking({}, "earlier\n", now - 10s);
        p.check(earlier.ok(), "the earlier bundle was written");
        if (!earlier.ok()) return;
        const auto earlier_files = zip_files(earlier.value().archive);
        p.check(earlier_files.has_value(), "the earlier bundle reads back");

        // Incompressible logs larger than the room left on the Desktop.
        std::ofstream(logs / "hub.log.big", std::ios::binary) << noise(600000, 7);
        auto failed = log_bundle::collect_logs_blocking({}, "too big\n", now);
        p.check(!failed.ok(), "the collection fails");
        if (!failed.ok()) {
          p.check(failed.error().rfind("zip failed: ", 0) == 0, "zip failed: " + failed.error());
          p.check(failed.error().find(NO_SPACE) != std::string::npos, "the cause: " + failed.error());
        }
        p.equal(tree(desktop).size(), 1u, "files on the Desktop");
        p.check(zip_files(earlier.value().archive) == earlier_files, "the earlier bundle is unchanged");
        p.equal(tree(hub_temp_dir().value()).size(), 0u, "entries left in the staging area");

        fs::remove(logs / "hub.log.big");
        auto next = log_bundle::collect_logs_blocking({}, "next\n", now + 5s);
        p.check(next.ok(), "with a smaller log the collection works");
        if (next.ok()) {
          const auto files = zip_files(next.value().archive);
          p.check(files && files->size() == 2, "the next bundle holds the log and the summary");
        }
      }),
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hub::test
