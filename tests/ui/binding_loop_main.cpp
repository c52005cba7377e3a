// A child process for the binding-loop test: the Hub's message handler, then a QML binding cycle.
// The handler must end the process with the fatal error "Recursion detected"; reaching the end
// prints "survived".

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <cstdio>
#include <memory>

#include "shell/message_handler.h"

int main() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  hub::ui::install_message_handler();
  static int argc = 1;
  static char name[] = "binding_loop";
  static char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nItem { width: height + 1; height: width + 1 }\n", QUrl("qrc:/loop.qml"));
  std::unique_ptr<QObject> object(component.create());
  std::puts("survived");
  return 0;
}
