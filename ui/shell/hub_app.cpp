#include "hub_app.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "background/single_instance.h"
#include "core/hub_info.h"
#include "http/http_client.h"
#include "logging/crash_report.h"
#include "logging/log.h"
#include "logging/pipeline.h"
#include "main/handlers.h"
#include "main/startup.h"
#include "runtime/task_context.h"
#include "main_window.h"
#include "message_handler.h"
#include "qt_post_target.h"
#include "qt_ui_port.h"
#include "quit_signals.h"
#include "runtime/runtime.h"

namespace hub::ui {

namespace {

void print_error(std::string_view description) {
  std::string line = "Error: ";
  line.append(description);
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// What main owns, in creation order. Each member is released by the shut-down path that ends the run,
// in that path's order.
struct Owned {
  std::optional<crash::CrashGuard> crash_guard;
  std::unique_ptr<log::LogWriterGuard> log_guard;
  RuntimeHandle runtime;
  std::optional<http::Client> client;
  std::shared_ptr<background::ShowReceiver> show_receiver;

  void release_runtime() {
    if (runtime) runtime->release();
    runtime.reset();
  }
  void release_guards() {
    log_guard.reset();
    crash_guard.reset();
  }
};

}  // namespace

int run_hub() {
  install_quit_signals();
  Owned own;

  // 1-2: crash reporting, then the logging pipeline (with the start line).
  own.crash_guard.emplace(crash::start_crash_reporting());
  own.log_guard = log::install_logging(*own.crash_guard);
  install_message_handler();
  set_backend_failure_release([&own] { own.release_guards(); });

  // 3: self-update hook.
  start_self_update();

  // 4: task runtime (path B on failure).
  {
    auto rt = Runtime::create(Runtime::WORKER_THREADS);
    if (!rt) {
      const std::string why = rt.error();
      own.release_guards();
      print_error(why);
      return 1;
    }
    own.runtime = std::move(rt.value());
  }

  // 5: the shared HTTP client (path B on failure).
  {
    auto client = http::Client::create(own.runtime->io(),
                                       http::ClientOptions{hub_user_agent(), std::chrono::seconds(10)});
    if (!client) {
      const std::string why = client.error();
      own.release_runtime();
      own.release_guards();
      print_error(why);
      return 1;
    }
    own.client.emplace(std::move(client.value()));
  }

  // 6: single instance; a running Hub that agreed to show its window ends this one (path C).
  {
    background::GuardStart guard = background::start_single_instance();
    own.show_receiver = std::move(guard.receiver);
    if (guard.outcome == background::GuardOutcome::HandedOver) {
      own.show_receiver.reset();
      own.client.reset();
      own.release_runtime();
      own.release_guards();
      return 0;
    }
  }

  // 7: the toolkit's back-end (a failure there ends the process in the message handler, path B), then
  // MainWindow with its UiBridge.
  select_controls_style();
  static int qt_argc = 1;
  static char qt_arg0[] = "BrindlecotHub";
  static char* qt_argv[] = {qt_arg0, nullptr};
  set_starting_backend(true);
  auto app = std::make_unique<QGuiApplication>(qt_argc, qt_argv);
  set_starting_backend(false);
  app->setQuitOnLastWindowClosed(false);

  auto poster = std::make_unique<QtPostTarget>();
  poster->open();
  watch_quit_signals();

  auto engine = std::make_unique<QQmlApplicationEngine>();
  auto loaded = load_main_window(*engine);
  if (!loaded) {
    const std::string why = loaded.error();
    poster->close();
    engine.reset();
    own.show_receiver.reset();
    own.client.reset();
    own.release_runtime();
    poster.reset();
    app.reset();
    own.release_guards();
    print_error(why);
    return 1;
  }
  QQuickWindow* window = loaded->window;
  loaded->bridge->setProperty("hub_version", QString::fromUtf8(HUB_RELEASE.data(), HUB_RELEASE.size()));
  std::shared_ptr<UiPort> ui_port = std::make_shared<QtUiPort>(loaded->bridge, window);

  // 8: the built-in catalogue, listed before the first frame.
  auto parsed = std::make_unique<std::vector<AppEntry>>(startup_builtin_catalogue());
  startup_build_app_tiles(*ui_port, *parsed);

  // 9-11: AppCatalogue, ReleaseMap, logs_busy and main's TaskContext.
  std::optional<TaskContext> ctx(TaskContext{
      own.runtime,
      *own.client,
      startup_catalogue(*parsed),
      startup_release_map(),
      WeakWindow(std::this_thread::get_id(), ui_port),
      std::make_shared<std::atomic<bool>>(false),
  });

  // 12-13: the callback handlers and the close request.
  install_handlers(*ui_port, *ctx);
  install_close_handler(*window);

  // 14: show requests wake the UI thread as they arrive (main keeps the receiving side).
  background::deliver_show_requests(own.show_receiver, ctx->window);

  // 15: the first background work.
  spawn_startup_tasks(*ctx);

  // 16-17: show the window and run the loop.
  std::string failure = ui_port->show_window();
  if (failure.empty()) {
    const int rc = app->exec();
    if (rc != 0) failure = "the event loop ended with code " + std::to_string(rc);
  }
  const bool normal = failure.empty();

  // Path A (normal) or D (failure): self-update clean-up only after a normal end.
  if (normal) stop_self_update();
  // No UI side from here on: a Hub started now gets no "ok" and runs on its own.
  own.show_receiver.reset();
  // Close the posting gate and drop what is queued: payloads of closures that never ran go now.
  poster->close();
  ctx.reset();
  own.client.reset();
  parsed.reset();
  // The window's port first, then the engine with MainWindow and UiBridge (and the handlers' copies).
  ui_port.reset();
  engine.reset();
  // Pending tasks are destroyed at their suspension point; running blocking jobs are waited for.
  own.release_runtime();
  poster.reset();
  app.reset();
  own.release_guards();
  if (!normal) {
    print_error(failure);
    return 1;
  }
  return 0;
}

}  // namespace hub::ui
