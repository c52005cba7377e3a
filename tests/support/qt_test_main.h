#pragma once
// The main of a test binary whose tests run in one QGuiApplication: offscreen with the software scene
// graph unless the environment chooses otherwise, with a private runtime folder when none is set.
// Included by the binary's one main source, which also imports the QML plug-ins it needs:
//
//   Q_IMPORT_QML_PLUGIN(AppWindowPlugin)
//   int main(int argc, char** argv) { return hub::test::run_qt_tests(argc, argv); }

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <memory>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HUB_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(HUB_TEST_ASAN)
// Qt 6.4 never frees the pixmaps that image providers deliver (it loses them in a reference cycle
// at shut-down, whatever the provider does). Full stacks let the suppression name that one path.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
  return "leak:QQuickPixmap::load\nleak:QSGRenderContext::textureForFactory\n";
}
#endif

namespace hub::test {

inline int run_qt_tests(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  std::unique_ptr<QTemporaryDir> runtime_dir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    runtime_dir = std::make_unique<QTemporaryDir>();
    QFile::setPermissions(runtime_dir->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime_dir->path().toLocal8Bit());
  }
  testing::InitGoogleTest(&argc, argv);
  // A death test forks from a process that runs Qt's threads: it re-runs the binary instead.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Qt gets the program's name only (the test flags are gtest's); it names the application after it.
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  QGuiApplication app(qt_argc, qt_argv);
  return RUN_ALL_TESTS();
}

}  // namespace hub::test
