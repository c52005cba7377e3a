// One whole catalogue refresh of 10, 100 and 1,000 applications, each with its own release feed,
// served over loopback by a server in a child process (so that the figures are the Hub's alone):
// the time of the refresh, the process's peak resident memory so far, and the most threads and open
// sockets seen while it ran. Growth from 10 to 1,000 should be linear in time and flat in sockets
// (connections are reused).
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "appcast/release_map.h"
#include "catalogue/app_catalogue.h"
#include "catalogue/app_tiles.h"
#include "refresh/catalogue_refresh.h"
#include "runtime/task_context.h"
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
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(fds[0]);
    hub::test::HttpTestServer server;
    g_port = server.port();
    for (int apps : {10, 100, 1000}) {
      server.route("/manifest-" + std::to_string(apps) + ".xml",
                   hub::test::HttpResponse{200, manifest(apps)});
    }
    for (int i = 0; i < MAX_APPS; ++i)
      server.route("/feeds/app" + std::to_string(i) + ".xml", hub::test::HttpResponse{200, feed(i)});
    const std::uint16_t port = server.port();
    if (::write(fds[1], &port, sizeof port) != sizeof port) std::_Exit(1);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  if (::read(fds[0], &g_port, sizeof g_port) != sizeof g_port) std::abort();
  ::close(fds[0]);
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

void BM_CatalogueRefresh(benchmark::State& state) {
  const int apps = static_cast<int>(state.range(0));
  const fs::path home = fs::temp_directory_path() / ("hub-refresh-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("NO_PROXY", "127.0.0.1", 1);

  auto runtime = hub::Runtime::create(hub::Runtime::WORKER_THREADS).value();
  auto client = hub::http::Client::create(runtime->io(), {"BrindlecotHub/bench"}).value();
  auto ui = std::make_shared<hub::test::MemoryUiPort>();
  hub::test::ManualPostTarget posts;
  hub::TaskContext ctx{runtime,
                       client,
                       std::make_shared<hub::AppCatalogue>(std::vector<hub::AppEntry>{}),
                       std::make_shared<hub::ReleaseMap>(),
                       posts.window(ui),
                       std::make_shared<std::atomic<bool>>(false)};
  const std::string url = fmt::format("http://127.0.0.1:{}/manifest-{}.xml", g_port, apps);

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
  start_server_process();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
