/*
 * Routes every Qt message: a fatal one while the platform back-end starts ends the process through
 * the registered exit path, binding-loop reports and other fatal messages go to log::fatal, and
 * the rest is logged at a level mapped from the Qt type under the message's category.
 */
#include "message_handler.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>

#include "logging/console.h"
#include "logging/log.h"

namespace hub::app {

namespace {

std::atomic<bool> g_starting_backend{false};
std::function<int(std::string_view)> g_exit_path;

void write_stderr(std::string_view data) noexcept {
  (void)log::write_all(log::STANDARD_ERROR, data);
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QByteArray text = message.toUtf8();
  const std::string_view body(text.constData(), static_cast<std::size_t>(text.size()));
  // exchange(false) clears the flag, so a fatal message raised while the exit path itself runs
  // skips this branch and reaches log::fatal instead.
  if (type == QtFatalMsg && g_starting_backend.exchange(false)) {
    int code = 1;
    bool reported = false;
    if (g_exit_path) {
      try {
        code = g_exit_path(body);
        reported = true;
      } catch (...) {
        // Never throw through Qt; the line below still reports the failure.
      }
    }
    if (!reported) {
      std::string line = "Error: ";
      line.append(body);
      line.push_back('\n');
      write_stderr(line);
    }
    // code is the exit path's result, or 1 when none is set or it threw; _Exit skips atexit
    // handlers and stack unwinding.
    std::_Exit(code);
  }
  if (message.contains(QLatin1String("Binding loop detected"))) log::fatal("Recursion detected");
  if (type == QtFatalMsg) log::fatal(body);

  // A null or empty category is logged under "default".
  const std::string_view target =
      context.category != nullptr && *context.category != '\0' ? context.category : "default";
  log::Level level = log::Level::Info;
  switch (type) {
    case QtDebugMsg:
      level = log::Level::Debug;
      break;
    case QtInfoMsg:
      level = log::Level::Info;
      break;
    case QtWarningMsg:
      level = log::Level::Warn;
      break;
    case QtCriticalMsg:
    case QtFatalMsg:
      level = log::Level::Error;
      break;
  }
  // Filtered levels return before the body is copied into a string.
  if (!log::enabled(level, target)) return;
  try {
    log::emit(level, target, std::string(body));
  } catch (...) {
    // Never throw through Qt.
  }
}

}  // namespace

void install_message_handler() {
  qInstallMessageHandler(&handle);
}

void set_starting_backend(bool starting) noexcept {
  g_starting_backend.store(starting);
}

void set_backend_failure_exit(std::function<int(std::string_view)> exit_path) {
  g_exit_path = std::move(exit_path);
}

}  // namespace hub::app
