// First-frame probe for scripts/bench-ui.sh: starts the main window the way the app does, with the
// built-in catalogue listed, and prints the wall-clock time of its first frame; then, optionally,
// stays idle and prints the CPU it used meanwhile.
//
//   mainwindow_first_frame [IDLE_SECONDS]
// Output lines: "first_frame_ns <CLOCK_REALTIME ns>", "rows <n>", "idle_cpu_percent <x>".

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>
#include <time.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue/app_tiles.h"
#include "manifest/builtin_manifest.h"
#include "manifest/parse_manifest.h"
#include "main_window.h"
#include "qt_ui_port.h"

// Q_IMPORT_QML_PLUGIN links in the statically built QML plugin, so load_main_window can resolve
// the window's types without loading a plugin at run time.
Q_IMPORT_QML_PLUGIN(AppWindowPlugin)

namespace {

// Seconds times 1e9 plus the nanosecond part. For example, 2 s and 500 ns give 2000000500.
// CLOCK_REALTIME is used so the printed value is on the wall clock, not on a per-boot monotonic
// clock.
long long realtime_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// User plus system CPU time of the whole process. Seconds and microseconds are summed separately.
// For example, 1 s 600000 µs user and 0 s 500000 µs system give 1 + 1.1 = 2.1 s.
double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Formats with exactly three decimals through to_chars, which ignores the locale. For example,
// 12.3456 becomes "12.346". The string is built from buf up to r.ptr, since to_chars writes no
// terminator.
std::string fixed(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  return std::string(buf, r.ptr);
}

}  // namespace

int main(int argc, char** argv) {
  int idle_seconds = 0;
  // from_chars leaves idle_seconds at 0 when the argument does not start with a number. A bad
  // argument, like a negative one, therefore means no idle measurement.
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::char_traits<char>::length(argv[1]), idle_seconds);
  // The platform defaults to offscreen only when the caller set none, so the probe runs without a
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  // These are static because QGuiApplication keeps references to argc and argv for its whole life.
  // Passing only a fixed name keeps the idle-seconds argument away from Qt.
  static int qt_argc = 1;
  static char name[] = "BrindlecotHub";
  static char* qt_argv[] = {name, nullptr};
  hub::ui::select_controls_style();
  QGuiApplication app(qt_argc, qt_argv);
  QQmlApplicationEngine engine;
  auto loaded = hub::ui::load_main_window(engine);
  if (!loaded.ok()) {
    std::fprintf(stderr, "error %s\n", loaded.error().c_str());
    return 1;
  }
  // Before the window is shown, the version and the built-in catalogue's tiles go through the same
  // port the app uses, so the first frame already holds the rows.
  hub::ui::QtUiPort port(loaded->bridge, loaded->window);
  port.set(hub::UiText::HubVersion, "v4.1.2");
  auto entries = hub::parse_manifest(hub::BUILTIN_MANIFEST);
  if (!entries.ok()) {
    std::fprintf(stderr, "error %s\n", entries.error().c_str());
    return 1;
  }
  hub::build_app_tiles(port, *entries);

  // These live in main's frame until exec returns, which keeps the [&] captures of both lambdas
  // valid.
  double cpu_at_frame = 0;
  long long wall_at_frame = 0;
  bool first = true;
  // frameSwapped fires for every frame. The first flag makes the handler act on the first one
  // only.
  QObject::connect(loaded->window, &QQuickWindow::frameSwapped, &app, [&] {
    if (!first) return;
    first = false;
    const long long now = realtime_ns();
    std::printf("first_frame_ns %lld\nrows %zu\n", now, port.app_count());
    std::fflush(stdout);
    if (idle_seconds <= 0) {
      // Quit is queued with a zero timeout rather than called inside the frame-swap signal, so the
      // current emission finishes first.
      QTimer::singleShot(0, &app, &QCoreApplication::quit);
      return;
    }
    wall_at_frame = now;
    cpu_at_frame = cpu_seconds();
    // After the idle period, CPU seconds over wall seconds give a share of one core. For example,
    // 0.3 s of CPU over 10 s prints 3.000.
    QTimer::singleShot(idle_seconds * 1000, &app, [&] {
      const double cpu = cpu_seconds() - cpu_at_frame;
      const double wall = static_cast<double>(realtime_ns() - wall_at_frame) / 1e9;
      std::printf("idle_cpu_percent %s\n", fixed(100.0 * cpu / wall).c_str());
      std::fflush(stdout);
      QCoreApplication::quit();
    });
  });
  loaded->window->show();
  return app.exec();
}
