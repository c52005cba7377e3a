// One whole catalogue refresh of 10, 100 and 1,000 applications, each with its own release feed,
// served over loopback by a server in a child process (so that the figures are the Hub's alone):
// the time of the refresh, the process's peak resident memory so far, and the most threads and open
// sockets seen while it ran. Growth from 10 to 1,000 should be linear in time and flat in sockets
// (connections are reused).
//
// BM_RefreshVsCurl sets the refresh of 1,000 applications against the curl tool fetching the same
// 1,001 URLs (the manifest and every feed) over as many connections as the client opens to one host
// (6), taking turns: each round runs curl once and one Hub refresh in a process of its own (this
// program started again with --refresh-child), which times its first refresh (an empty catalogue, no
// connection yet: the rows are built and every feed fetched) and then a second one (the same list:
// only the feeds).
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appcast/release_map.h"
#include "catalogue/app_catalogue.h"
#include "catalogue/app_tiles.h"
#include "net/curl_setup.h"
#include "refresh/catalogue_refresh.h"
#include "runtime/task_context.h"
#include "server_process.h"
#include "support/http_test_server.h"
#include "support/memory_ui_port.h"

namespace {

namespace fs = std::filesystem;

constexpr int MAX_APPS = 1000;
std::uint16_t g_port = 0;

std::string manifest(int apps) {
  std::string out = "<manifest>\n";
  for (int i = 0; i < apps; ++i) {
    out += fmt::format(
        "  <app id=\"app{0}\" name=\"Brindlecot App {0}\"><feed platform=\"windows\" "
        "url=\"http://127.0.0.1:{1}/feeds/app{0}.xml\"/></app>\n",
        i, g_port);
  }
  return out + "</manifest>\n";
}

std::string feed(int i) {
  return fmt::format(
      R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>
<sparkle:version>{}.0.0</sparkle:version>
<enclosure url="https://download.example/app{}.exe" sparkle:edSignature="c2ln"/></item></channel></rss>)",
      1 + i % 7, i);
}

// The server lives in a child process that ends with this one.
void start_server_process() {
  g_port = hub::bench::serve_in_child([](hub::test::HttpTestServer& server) {
    g_port = server.port();
    for (int apps : {10, 100, 1000}) {
      server.route("/manifest-" + std::to_string(apps) + ".xml",
                   hub::test::HttpResponse{200, manifest(apps)});
    }
    for (int i = 0; i < MAX_APPS; ++i)
      server.route("/feeds/app" + std::to_string(i) + ".xml", hub::test::HttpResponse{200, feed(i)});
  });
}

int count_threads() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

int count_sockets() {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ++n;
  }
  return n;
}

// Connections the client keeps to one host (http_client.h), and so the connections curl may use.
constexpr int CONNECTIONS = 6;
constexpr int REFRESH_APPS = 1000;

std::string manifest_url(int apps) {
  return fmt::format("http://127.0.0.1:{}/manifest-{}.xml", g_port, apps);
}

fs::path bench_home(const char* what) {
  return fs::temp_directory_path() / fmt::format("hub-refresh-bench-{}-{}", what, ::getpid());
}

// A private home for the refresh (its icon cache and data folders) and no proxy for loopback.
void use_home(const fs::path& home) {
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("NO_PROXY", "127.0.0.1", 1);
}

// A task context with an empty catalogue and no releases yet, its rows shown in window.
hub::TaskContext empty_context(hub::RuntimeHandle runtime, hub::http::Client client, hub::WeakWindow window) {
  return hub::TaskContext{std::move(runtime),
                          std::move(client),
                          std::make_shared<hub::AppCatalogue>(std::vector<hub::AppEntry>{}),
                          std::make_shared<hub::ReleaseMap>(),
                          std::move(window),
                          std::make_shared<std::atomic<bool>>(false)};
}

// One refresh from start to its end; the rows are taken off the queue of posts as they come.
double timed_refresh(hub::TaskContext& ctx, hub::test::ManualPostTarget& posts, const std::string& url) {
  const auto start = std::chrono::steady_clock::now();
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto task = [](hub::TaskContext c, std::string u,
                 std::shared_ptr<std::atomic<bool>> d) -> asio::awaitable<void> {
    co_await hub::refresh_apps_from(std::move(c), std::move(u),
                                    hub::RefreshTimeouts{std::chrono::seconds(30), std::chrono::seconds(30)});
    d->store(true);
  };
  ctx.runtime->spawn(task(ctx, url, done));
  while (!done->load()) {
    posts.run_pending();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  posts.run_pending();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The child of BM_RefreshVsCurl: prints "first_ms <ms> later_ms <ms> rows <n>".
int refresh_child(std::uint16_t port) {
  g_port = port;
  const fs::path home = bench_home("child");
  use_home(home);
  auto runtime = hub::Runtime::create(hub::Runtime::WORKER_THREADS).value();
  auto client = hub::http::Client::create(runtime->io(), {"BrindlecotHub/bench"}).value();
  auto ui = std::make_shared<hub::test::MemoryUiPort>();
  hub::test::ManualPostTarget posts;
  hub::TaskContext ctx = empty_context(runtime, client, posts.window(ui));
  const std::string url = manifest_url(REFRESH_APPS);
  const double first = timed_refresh(ctx, posts, url);
  const double later = timed_refresh(ctx, posts, url);
  const bool filled =
      ui->app_count() == static_cast<std::size_t>(REFRESH_APPS) && !ui->app_row(0).latest_version.empty();
  std::printf("first_ms %.3f later_ms %.3f rows %zu\n", first, later,
              filled ? ui->app_count() : std::size_t{0});
  runtime->release();
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}

// Runs argv and waits for it; its standard output is returned, nullopt when it could not run or failed.
std::optional<std::string> run(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n = 0;
  while (rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  if (rc != 0) return std::nullopt;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_RefreshVsCurl(benchmark::State& state) {
  const fs::path home = bench_home("curl");
  fs::create_directories(home);
  // curl's list: every URL once, each body dropped.
  const fs::path config = home / "urls.txt";
  {
    std::ofstream out(config);
    out << "url = \"" << manifest_url(REFRESH_APPS) << "\"\noutput = \"/dev/null\"\n";
    for (int i = 0; i < REFRESH_APPS; ++i) {
      out << fmt::format("url = \"http://127.0.0.1:{}/feeds/app{}.xml\"\noutput = \"/dev/null\"\n", g_port,
                         i);
    }
  }
  const std::vector<std::string> curl = {"curl",       "--no-progress-meter", "--show-error",
                                         "--fail",     "--noproxy",           "*",
                                         "--parallel", "--parallel-max",      std::to_string(CONNECTIONS),
                                         "--config",   config.string()};
  const std::vector<std::string> child = {"/proc/self/exe", "--refresh-child", std::to_string(g_port)};
  std::vector<double> curl_ms, first_ms, later_ms, first_ratio, later_ratio;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool curl_ok = run(curl).has_value();
    const double c = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const std::optional<std::string> out = run(child);
    double first = 0, later = 0;
    std::size_t rows = 0;
    if (!curl_ok || !out ||
        std::sscanf(out->c_str(), "first_ms %lf later_ms %lf rows %zu", &first, &later, &rows) != 3 ||
        rows != static_cast<std::size_t>(REFRESH_APPS)) {
      state.SkipWithError(curl_ok ? "the refresh did not fill the rows" : "curl failed");
      break;
    }
    curl_ms.push_back(c);
    first_ms.push_back(first);
    later_ms.push_back(later);
    first_ratio.push_back(first / c);
    later_ratio.push_back(later / c);
  }
  state.counters["curl_ms"] = median(curl_ms);
  state.counters["first_ms"] = median(first_ms);
  state.counters["later_ms"] = median(later_ms);
  state.counters["first_vs_curl"] = median(first_ratio);
  state.counters["later_vs_curl"] = median(later_ratio);
  state.counters["connections"] = CONNECTIONS;
  std::error_code ec;
  fs::remove_all(home, ec);
}

void BM_CatalogueRefresh(benchmark::State& state) {
  const int apps = static_cast<int>(state.range(0));
  const fs::path home = fs::temp_directory_path() / ("hub-refresh-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("NO_PROXY", "127.0.0.1", 1);

  auto runtime = hub::Runtime::create(hub::Runtime::WORKER_THREADS).value();
  auto client = hub::http::Client::create(runtime->io(), {"BrindlecotHub/bench"}).value();
  // libcurl is opened here, not by the first (10-app) refresh: these rows compare the sizes alone.
  (void)hub::net::init_curl();
  auto ui = std::make_shared<hub::test::MemoryUiPort>();
  hub::test::ManualPostTarget posts;
  hub::TaskContext ctx = empty_context(runtime, client, posts.window(ui));
  const std::string url = manifest_url(apps);

  int max_threads = 0, max_sockets = 0;
  for (auto _ : state) {
    ctx.catalogue->replace({});
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto task = [](hub::TaskContext c, std::string u,
                   std::shared_ptr<std::atomic<bool>> d) -> asio::awaitable<void> {
      co_await hub::refresh_apps_from(
          std::move(c), std::move(u),
          hub::RefreshTimeouts{std::chrono::seconds(30), std::chrono::seconds(30)});
      d->store(true);
    };
    runtime->spawn(task(ctx, url, done));
    while (!done->load()) {
      posts.run_pending();
      max_threads = std::max(max_threads, count_threads());
      max_sockets = std::max(max_sockets, count_sockets());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    posts.run_pending();
    if (ui->app_count() != static_cast<std::size_t>(apps) || ui->app_row(0).latest_version.empty()) {
      state.SkipWithError("the refresh did not fill the rows");
    }
  }
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  state.counters["apps"] = apps;
  state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  state.counters["max_threads"] = max_threads;
  state.counters["max_sockets"] = max_sockets;
  runtime->release();
  std::error_code ec;
  fs::remove_all(home, ec);
}
BENCHMARK(BM_CatalogueRefresh)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--refresh-child") == 0) {
    return refresh_child(static_cast<std::uint16_t>(std::atoi(argv[2])));
  }
  start_server_process();
  // Rounds of curl and a Hub refresh; fewer with HUB_BENCH_QUICK=1 (scripts/bench.sh --quick).
  const bool quick = std::getenv("HUB_BENCH_QUICK") != nullptr;
  benchmark::RegisterBenchmark("BM_RefreshVsCurl", BM_RefreshVsCurl)
      ->Iterations(quick ? 3 : 9)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
