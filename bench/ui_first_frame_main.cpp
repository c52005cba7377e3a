// First-frame probe for scripts/bench-ui.sh: starts the main window the way the app does, with the
// built-in catalogue listed, and prints the wall-clock time of its first frame with the steps before
// it; then the cost of replacing the whole list (20 rows) and of replacing one row, each with the
// frame that follows; then, optionally, stays idle and prints the CPU it used meanwhile.
//
//   ui_first_frame                     the first frame only
//   ui_first_frame replace [IDLE_SECONDS] then the replacements, then the idle CPU
// Output lines ("<name> <value>"):
//   first_frame_ns, app_ns, loaded_ns, rows_ns   CLOCK_REALTIME at the first frame, after the
//                                                QGuiApplication, after loading the window, after
//                                                listing the rows
//   first_frame_cpu_ms                           CPU time of the process up to the first frame
//   app_cpu_ms, loaded_cpu_ms, rows_cpu_ms       CPU time up to the same three steps
//   rows                                         cards on the first frame
//   replace_all_us, replace_all_frame_us         set_apps of 20 rows, then the next frame (medians)
//   replace_row_us, replace_row_frame_us         one set_app_row, then the next frame (medians)
//   idle_cpu_percent                             CPU over IDLE_SECONDS after the replacements

#include <QtQml/qqmlextensionplugin.h>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_rows.h"
#include "catalogue/app_tiles.h"
#include "main_window.h"
#include "manifest/builtin_manifest.h"
#include "manifest/parse_manifest.h"
#include "qt_ui_port.h"

Q_IMPORT_QML_PLUGIN(AppWindowPlugin)

namespace {

constexpr int REPLACE_ROWS = 20;
constexpr int REPLACE_RUNS = 15;

long long realtime_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

std::string fixed(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  return std::string(buf, r.ptr);
}

long long median(std::vector<long long> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs each step in turn on a fresh turn of the event loop and times it, alone and together with the
// frame that follows it; then runs what on_done installed.
class FrameTimer : public QObject {
 public:
  using Step = std::function<void()>;
  FrameTimer(QQuickWindow* window, std::vector<Step> steps) : window_(window), steps_(std::move(steps)) {
    connect(window_, &QQuickWindow::frameSwapped, this, [this] {
      if (!waiting_) return;
      waiting_ = false;
      with_frame_.push_back(clock_.nsecsElapsed());
      QTimer::singleShot(0, this, [this] { next(); });
    });
  }
  void on_done(std::function<void()> done) { done_ = std::move(done); }
  void start() {
    QTimer::singleShot(0, this, [this] { next(); });
  }
  const std::vector<long long>& step_ns() const { return step_; }
  const std::vector<long long>& with_frame_ns() const { return with_frame_; }

 private:
  void next() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (at_ == steps_.size()) {
      if (done_) done_();
      return;
    }
    waiting_ = true;
    clock_.start();
    steps_[at_++]();
    step_.push_back(clock_.nsecsElapsed());
    window_->update();
  }

  QQuickWindow* window_;
  std::vector<Step> steps_;
  std::function<void()> done_;
  std::size_t at_ = 0;
  bool waiting_ = false;
  QElapsedTimer clock_;
  std::vector<long long> step_, with_frame_;
};

// Alternates whole-list replaces with one-row replaces of a downloading row, then prints the medians
// and calls done.
void measure_replacements(QQuickWindow* window, hub::ui::QtUiPort& port, std::function<void()> done) {
  auto lists = std::make_shared<std::vector<std::vector<hub::AppTile>>>();
  for (int run = 0; run < REPLACE_RUNS; ++run) lists->push_back(hub::bench::bench_rows(REPLACE_ROWS, run));
  std::vector<FrameTimer::Step> steps;
  for (int run = 0; run < REPLACE_RUNS; ++run) {
    steps.push_back(
        [&port, lists, run] { port.set_apps(std::move((*lists)[static_cast<std::size_t>(run)])); });
    steps.push_back([&port, run] {
      hub::AppTile t = port.app_row(5);
      t.status = static_cast<std::int32_t>(hub::AppStatus::Downloading);
      t.progress = static_cast<float>(run + 1) / (REPLACE_RUNS + 1);
      port.set_app_row(5, std::move(t));
    });
  }
  auto* timer = new FrameTimer(window, std::move(steps));
  timer->on_done([timer, done = std::move(done)] {
    std::vector<long long> all, all_frame, row, row_frame;
    for (std::size_t i = 0; i < timer->step_ns().size(); ++i) {
      (i % 2 ? row : all).push_back(timer->step_ns()[i]);
      (i % 2 ? row_frame : all_frame).push_back(timer->with_frame_ns()[i]);
    }
    std::printf("replace_all_us %s\nreplace_all_frame_us %s\nreplace_row_us %s\nreplace_row_frame_us %s\n",
                fixed(median(all) / 1e3).c_str(), fixed(median(all_frame) / 1e3).c_str(),
                fixed(median(row) / 1e3).c_str(), fixed(median(row_frame) / 1e3).c_str());
    std::fflush(stdout);
    timer->deleteLater();
    done();
  });
  timer->start();
}

}  // namespace

int main(int argc, char** argv) {
  const bool replace = argc > 1 && std::string(argv[1]) == "replace";
  int idle_seconds = 0;
  if (replace && argc > 2)
    std::from_chars(argv[2], argv[2] + std::char_traits<char>::length(argv[2]), idle_seconds);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  static int qt_argc = 1;
  static char name[] = "BrindlecotHub";
  static char* qt_argv[] = {name, nullptr};
  QGuiApplication app(qt_argc, qt_argv);
  const long long app_ns = realtime_ns();
  const double app_cpu_ms = cpu_seconds() * 1e3;
  QQmlApplicationEngine engine;
  auto loaded = hub::ui::load_main_window(engine);
  if (!loaded.ok()) {
    std::fprintf(stderr, "error %s\n", loaded.error().c_str());
    return 1;
  }
  const long long loaded_ns = realtime_ns();
  const double loaded_cpu_ms = cpu_seconds() * 1e3;
  hub::ui::QtUiPort port(loaded->bridge, loaded->window);
  port.set(hub::UiText::HubVersion, "v4.1.2");
  auto entries = hub::parse_manifest(hub::BUILTIN_MANIFEST);
  if (!entries.ok()) {
    std::fprintf(stderr, "error %s\n", entries.error().c_str());
    return 1;
  }
  hub::build_app_tiles_without_icons(port, *entries);
  const long long rows_ns = realtime_ns();
  const double rows_cpu_ms = cpu_seconds() * 1e3;

  QQuickWindow* window = loaded->window;
  QObject::connect(
      window, &QQuickWindow::frameSwapped, &app,
      [&] {
        const long long now = realtime_ns();
        const double cpu_ms = cpu_seconds() * 1e3;
        std::printf(
            "first_frame_ns %lld\napp_ns %lld\nloaded_ns %lld\nrows_ns %lld\nfirst_frame_cpu_ms %s\n"
            "app_cpu_ms %s\nloaded_cpu_ms %s\nrows_cpu_ms %s\nrows %zu\n",
            now, app_ns, loaded_ns, rows_ns, fixed(cpu_ms).c_str(), fixed(app_cpu_ms).c_str(),
            fixed(loaded_cpu_ms).c_str(), fixed(rows_cpu_ms).c_str(), port.app_count());
        std::fflush(stdout);
        QTimer::singleShot(0, &app, [&] {
          hub::load_builtin_icons(port);  // as the app does after its first frame
          if (!replace) {
            QCoreApplication::quit();
            return;
          }
          measure_replacements(window, port, [&app, idle_seconds] {
            if (idle_seconds <= 0) {
              QCoreApplication::quit();
              return;
            }
            const double cpu_at = cpu_seconds();
            const long long wall_at = realtime_ns();
            QTimer::singleShot(idle_seconds * 1000, &app, [cpu_at, wall_at] {
              const double cpu = cpu_seconds() - cpu_at;
              const double wall = static_cast<double>(realtime_ns() - wall_at) / 1e9;
              std::printf("idle_cpu_percent %s\n", fixed(100.0 * cpu / wall).c_str());
              std::fflush(stdout);
              QCoreApplication::quit();
            });
          });
        });
      },
      Qt::SingleShotConnection);
  window->show();
  return app.exec();
}
