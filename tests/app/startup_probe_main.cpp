// Start-up probe for scripts/bench-startup.sh (figures only, not a test): runs the Hub's own start-up
// calls in main's order, prints how long each took and when the first frame came, then stays idle and
// prints the threads that are still alive, and ends through the normal shut-down.
//
//   app_startup_probe [IDLE_SECONDS]
// Output lines: "step <name> <ms>", "first_frame_ms <ms since the first step>",
// "threads_at_rest <n> <name>x<count>...", or "handed_over" when another Hub holds the port.

#include <QtQml/qqmlextensionplugin.h>
#include <QCoreApplication>
#include <QQuickWindow>
#include <QTimer>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "hub_process.h"
#include "quit_signals.h"

Q_IMPORT_QML_PLUGIN(AppWindowPlugin)

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

class Steps {
 public:
  Steps() : start_(Clock::now()), last_(start_) {}
  void done(const char* name) {
    const auto now = Clock::now();
    std::printf("step %s %.2f\n", name, ms_between(last_, now));
    last_ = now;
  }
  double since_start() const { return ms_between(start_, Clock::now()); }

 private:
  Clock::time_point start_;
  Clock::time_point last_;
};

void print_threads() {
  std::map<std::string, int> names;
  int total = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(e.path() / "comm");
    std::string name;
    std::getline(in, name);
    ++names[name];
    ++total;
  }
  std::printf("threads_at_rest %d", total);
  for (const auto& [name, n] : names) std::printf(" %s x%d,", name.c_str(), n);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int idle_seconds = 0;
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::char_traits<char>::length(argv[1]), idle_seconds);

  Steps steps;
  hub::app::install_quit_signals();
  hub::app::Hub hub;
  hub.start_crash_reporting();
  steps.done("crash_reporting");
  hub.start_logging();
  steps.done("logging");
  hub.start_self_update_hook();
  steps.done("self_update_hook");
  if (auto r = hub.start_runtime(); !r) return hub.exit_failed_start(r.error());
  steps.done("runtime");
  if (auto r = hub.start_http_client(); !r) return hub.exit_failed_start(r.error());
  steps.done("http_client");
  if (hub.hand_over_to_running_hub()) {
    std::printf("handed_over\n");
    return hub.exit_handed_over();
  }
  steps.done("single_instance");
  if (auto r = hub.create_main_window(); !r) return hub.exit_failed_start(r.error());
  steps.done("main_window");
  hub.list_builtin_catalogue();
  steps.done("builtin_catalogue");
  hub.create_task_context();
  hub.install_handlers();
  hub.serve_show_requests();
  hub.spawn_first_tasks();
  steps.done("context_handlers_tasks");

  bool first = true;
  QObject::connect(hub.window(), &QQuickWindow::frameSwapped, QCoreApplication::instance(), [&] {
    if (!first) return;
    first = false;
    std::printf("first_frame_ms %.2f\n", steps.since_start());
    std::fflush(stdout);
    QTimer::singleShot(idle_seconds * 1000, QCoreApplication::instance(), [] {
      print_threads();
      std::fflush(stdout);
      QCoreApplication::quit();
    });
  });
  if (auto r = hub.show_window(); !r) return hub.exit_failed_run(r.error());
  steps.done("show_window");
  if (auto r = hub.run_event_loop(); !r) return hub.exit_failed_run(r.error());
  return hub.exit_normally();
}
