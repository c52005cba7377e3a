// A writer for the kill tests: runs one of the Hub's writers in a loop, each round writing a new
// version, until it is killed. The environment (home, folders) comes from the test. Standard output
// gets "ready" once the writer is set up and "wrote" once its first round is complete.
//
//   fault_writer state            announcements.json, round n: keys "v{n}-{i}", baseline_done = n odd
//   fault_writer icon             inline icons of application "kit", round n: icon_bytes(n), which no
//                                 decoder takes, so it is cached as it is
//   fault_writer bundle           log bundles with the header "bundle {n}", all of the same name
//   fault_writer download URL     plug-in downloads of "prism" from URL into the Downloads folder

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "announcements/state.h"
#include "faults/fault_files.h"
#include "faults/hub_core.h"
#include "faults/writer_versions.h"
#include "icons/icon_cache.h"
#include "installer/plugin_download.h"
#include "log_bundle/log_bundle.h"

namespace {

using namespace hub;
using test::to_base64;

// The test times its kill from this line on, whatever the start took.
void say_ready() {
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
}

// After the first round only: one version is complete.
void say_wrote(unsigned n) {
  if (n != 1) return;
  std::fputs("wrote\n", stdout);
  std::fflush(stdout);
}

int write_states() {
  say_ready();
  for (unsigned n = 1;; ++n) {
    announcements::State s;
    for (int i = 0; i < 3000; ++i) s.seen.insert("v" + std::to_string(n) + "-" + std::to_string(i));
    s.baseline_done = n % 2 == 1;
    announcements::save_announcements_state(s);
    say_wrote(n);
  }
}

int write_icons() {
  test::HubCore core;
  // Made once, so that a round spends its time in the cache rather than here.
  const std::string body = to_base64(test::icon_body());
  say_ready();
  std::optional<std::filesystem::path> previous;
  for (unsigned n = 1;; ++n) {
    AppEntry e;
    e.id = "kit";
    e.icon_data = to_base64(test::icon_head(n)) + body;
    std::optional<std::filesystem::path> written;
    auto fetch = [&]() -> asio::awaitable<void> { written = co_await fetch_icon(core.context().client, e); };
    if (!core.run(fetch())) return 4;
    // Only the newest icon is kept, so that the folder stays small however long this runs.
    std::error_code ec;
    if (previous && written != previous) std::filesystem::remove(*previous, ec);
    previous = written;
    say_wrote(n);
  }
}

int write_bundles() {
  const auto started = std::chrono::system_clock::now();
  say_ready();
  for (unsigned n = 1;; ++n) {
    const std::string header = "bundle " + std::to_string(n) + "\n";
    auto r = log_bundle::collect_logs_blocking({}, header, started);
    if (!r.ok()) std::fprintf(stderr, "bundle failed: %s\n", r.error().c_str());
    say_wrote(n);
  }
}

int write_downloads(const std::string& url) {
  AppEntry plug;
  plug.id = "prism";
  plug.name = "Brindlecot Prism Plus";
  plug.windows_download = url;
  test::HubCore core({plug});
  say_ready();
  for (unsigned n = 1;; ++n) {
    if (!core.run(run_download(core.context(), "prism", std::chrono::seconds(5)))) return 4;
    say_wrote(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];

  if (mode == "state") return write_states();
  if (mode == "icon") return write_icons();
  if (mode == "bundle") return write_bundles();
  if (mode == "download" && argc > 2) return write_downloads(argv[2]);
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
