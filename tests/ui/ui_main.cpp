// The UI tests run in one QGuiApplication (see qt_test_main.h).
#include <QtQml/qqmlextensionplugin.h>

#include "../support/qt_test_main.h"
#include "main_window.h"

Q_IMPORT_QML_PLUGIN(AppWindowPlugin)

int main(int argc, char** argv) {
  return hub::test::run_qt_tests(argc, argv);
}
