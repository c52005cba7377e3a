// The baseline of scripts/bench-ui.sh: a bare Qt Quick window of the main window's size with N plain
// rectangles laid out like the app list's cards; prints the wall-clock time of its first frame and
// the CPU time the process used up to it.
//
//   ui_bare_first_frame N [IDLE_SECONDS]
// With IDLE_SECONDS it stays open and idle that long after the first frame before it quits.
// Output lines: "first_frame_ns <CLOCK_REALTIME ns>", "first_frame_cpu_ms <ms>", "app_cpu_ms <ms>" (CPU
// time up to the QGuiApplication).

#include <QByteArray>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  int rows = 7;
  int idle_seconds = 0;
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::char_traits<char>::length(argv[1]), rows);
  if (argc > 2) std::from_chars(argv[2], argv[2] + std::char_traits<char>::length(argv[2]), idle_seconds);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int qt_argc = 1;
  static char name[] = "bare";
  static char* qt_argv[] = {name, nullptr};
  QGuiApplication app(qt_argc, qt_argv);
  rusage at_app{};
  getrusage(RUSAGE_SELF, &at_app);
  const double app_cpu_ms = static_cast<double>(at_app.ru_utime.tv_sec + at_app.ru_stime.tv_sec) * 1e3 +
                            static_cast<double>(at_app.ru_utime.tv_usec + at_app.ru_stime.tv_usec) / 1e3;
  QQmlApplicationEngine engine;
  const QByteArray qml =
      "import QtQuick\n"
      "Window {\n"
      "  width: 500; height: 640; color: \"#141414\"; visible: true\n"
      "  Repeater {\n"
      "    model: " +
      QByteArray::number(rows) +
      "\n"
      "    delegate: Rectangle { required property int index\n"
      "      x: 16; y: 89 + 106 * index; width: 468; height: 96; radius: 10\n"
      "      color: \"#1F1F1F\"; border.width: 1; border.color: \"#3C3C3C\" }\n"
      "  }\n"
      "}\n";
  QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, [&](QObject* obj, const QUrl&) {
    auto* window = qobject_cast<QQuickWindow*>(obj);
    if (window == nullptr) {
      QCoreApplication::exit(1);
      return;
    }
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [app_cpu_ms, idle_seconds] {
          timespec ts{};
          clock_gettime(CLOCK_REALTIME, &ts);
          rusage ru{};
          getrusage(RUSAGE_SELF, &ru);
          const double cpu_ms = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
                                static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
          std::printf("first_frame_ns %lld\nfirst_frame_cpu_ms %.3f\napp_cpu_ms %.3f\n",
                      static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec, cpu_ms, app_cpu_ms);
          std::fflush(stdout);
          QTimer::singleShot(std::max(idle_seconds, 0) * 1000, qApp, &QCoreApplication::quit);
        },
        Qt::SingleShotConnection);
  });
  engine.loadData(qml, QUrl(QStringLiteral("bare.qml")));
  return app.exec();
}
