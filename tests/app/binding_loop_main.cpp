// A child process for the message-handler test: the Hub's message handler, an ordinary Qt warning,
// then a QML binding cycle. The warning passes ("warned" is printed); the cycle must end the process
// with the fatal error "Recursion detected", so "survived" is never printed.

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <cstdio>
#include <memory>

#include "message_handler.h"

int main() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  hub::app::install_message_handler();
  static int argc = 1;
  static char name[] = "binding_loop";
  static char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  qWarning("an ordinary warning");
  std::puts("warned");
  std::fflush(stdout);
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nItem { width: height + 1; height: width + 1 }\n", QUrl("qrc:/loop.qml"));
  std::unique_ptr<QObject> object(component.create());
  std::puts("survived");
  return 0;
}
