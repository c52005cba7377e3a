// The UI tests run in one QGuiApplication, offscreen unless the environment chooses a platform.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdlib>

#include "main_window.h"

Q_IMPORT_QML_PLUGIN(AppWindowPlugin)

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QT_QUICK_BACKEND", "software", 0);
  testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  hub::ui::select_controls_style();
  static int qt_argc = 1;
  static char arg0[] = "test_ui";
  static char* qt_argv[] = {arg0, nullptr};
  QGuiApplication app(qt_argc, qt_argv);
  return RUN_ALL_TESTS();
}
