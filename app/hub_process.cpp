#include "hub_process.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>

#include "appcast/release_map.h"
#include "catalogue/app_tiles.h"
#include "core/hub_info.h"
#include "handlers/handlers.h"
#include "handlers/startup.h"
#include "logging/console.h"
#include "main_window.h"
#include "message_handler.h"
#include "qt_ui_port.h"
#include "quit_signals.h"
#include "refresh/catalogue_refresh.h"

namespace hub::app {

namespace {

// The longest the first background work waits for the window's first frame.
constexpr std::chrono::milliseconds FIRST_TASKS_AT_THE_LATEST{1000};

void print_error(std::string_view description) noexcept {
  std::string line = "Error: ";
  line.append(description);
  line.push_back('\n');
  (void)log::write_all(log::STANDARD_ERROR, line);
}

}  // namespace

void Hub::start_crash_reporting() {
  crash_guard_.emplace(crash::start_crash_reporting());
}

void Hub::start_logging() {
  log_guard_ = log::install_logging(*crash_guard_);
  install_message_handler();
}

void Hub::start_self_update_hook() {
  start_self_update();
}

Result<void> Hub::start_runtime() {
  auto rt = Runtime::create(Runtime::WORKER_THREADS);
  if (!rt) return Error{rt.error()};
  runtime_ = std::move(rt.value());
  return {};
}

Result<void> Hub::start_http_client() {
  auto client =
      http::Client::create(runtime_->io(), http::ClientOptions{hub_user_agent(), http::CONNECT_TIMEOUT});
  if (!client) return Error{client.error()};
  client_.emplace(std::move(client.value()));
  return {};
}

bool Hub::hand_over_to_running_hub() {
  single_instance::GuardStart guard = single_instance::start_single_instance();
  show_receiver_ = std::move(guard.receiver);
  return guard.outcome == single_instance::GuardOutcome::HandedOver;
}

Result<void> Hub::create_main_window() {
  // A back-end that cannot start is reported by Qt as a fatal message from inside QGuiApplication's
  // constructor; the message handler then ends the process through exit_failed_start from here.
  set_backend_failure_exit(
      [this](std::string_view reason) { return exit_failed_start(std::string(reason)); });
  static int qt_argc = 1;
  static char qt_arg0[] = "BrindlecotHub";
  static char* qt_argv[] = {qt_arg0, nullptr};
  set_starting_backend(true);
  app_ = std::make_unique<QGuiApplication>(qt_argc, qt_argv);
  set_starting_backend(false);
  app_->setQuitOnLastWindowClosed(false);

  poster_ = std::make_unique<ui::QtPostTarget>();
  poster_->open();
  watch_quit_signals();

  engine_ = std::make_unique<QQmlApplicationEngine>();
  auto loaded = ui::load_main_window(*engine_);
  if (!loaded) return Error{loaded.error()};
  window_ = loaded->window;
  ui_port_ = std::make_shared<ui::QtUiPort>(loaded->bridge, window_);
  ui_port_->set(UiText::HubVersion, std::string(HUB_RELEASE));
  return {};
}

void Hub::list_builtin_catalogue() {
  parsed_ = std::make_unique<std::vector<AppEntry>>(builtin_catalogue());
  // The built-in icons are read (on the first start also written) after the window's first frame.
  build_app_tiles_without_icons(*ui_port_, *parsed_);
  QObject::connect(
      window_, &QQuickWindow::frameSwapped, app_.get(),
      [port = std::weak_ptr<UiPort>(ui_port_)] {
        if (const auto p = port.lock()) load_builtin_icons(*p);
      },
      static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void Hub::create_task_context() {
  ctx_.emplace(TaskContext{
      runtime_,
      *client_,
      startup_catalogue(*parsed_),
      std::make_shared<ReleaseMap>(),
      WeakWindow(std::this_thread::get_id(), ui_port_),
      std::make_shared<std::atomic<bool>>(false),
  });
}

void Hub::install_handlers() {
  hub::install_handlers(*ui_port_, *ctx_);
  ui::install_close_handler(*window_, [](const std::function<void()>& quit_event_loop) {
    return on_close_requested(quit_event_loop) == CloseAnswer::Hide;
  });
}

// Show requests wake the UI thread as they arrive; the Hub keeps the receiving side until the loop ends.
void Hub::serve_show_requests() {
  single_instance::deliver_show_requests(show_receiver_, ctx_->window);
}

// The first background work starts once the window's first frame is on screen, or a second after this
// step should no frame come (a window that is never drawn): opening the network libraries and handling
// the first replies on other threads would otherwise compete with building that frame.
void Hub::spawn_first_tasks() {
  const auto spawn = [this] {
    if (first_tasks_spawned_ || !ctx_) return;
    first_tasks_spawned_ = true;
    spawn_startup_tasks(*ctx_);
  };
  QObject::connect(window_, &QQuickWindow::frameSwapped, app_.get(), spawn,
                   static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
  QTimer::singleShot(FIRST_TASKS_AT_THE_LATEST, app_.get(), spawn);
}

Result<void> Hub::show_window() {
  std::string failure = ui_port_->show_window();
  if (!failure.empty()) return Error{std::move(failure)};
  return {};
}

Result<void> Hub::run_event_loop() {
  const int rc = QGuiApplication::exec();
  if (rc != 0) return Error{"the event loop ended with code " + std::to_string(rc)};
  return {};
}

int Hub::exit_normally() {
  stop_self_update();
  release_window_run();
  return 0;
}

int Hub::exit_failed_start(const std::string& reason) {
  release_started();
  print_error(reason);
  return 1;
}

int Hub::exit_handed_over() {
  release_started();
  return 0;
}

int Hub::exit_failed_run(const std::string& reason) {
  release_window_run();
  print_error(reason);
  return 1;
}

// exit_failed_start and exit_handed_over: whatever exists of the ShowRequest channel, the HTTP client and the
// task runtime, then the guards. When create_main_window has begun, the engine (with what it loaded) goes
// first and the application after the runtime, so that nothing of Qt outlives QGuiApplication.
void Hub::release_started() {
  if (poster_) poster_->close();
  ui_port_.reset();
  window_ = nullptr;
  engine_.reset();
  show_receiver_.reset();
  client_.reset();
  release_runtime();
  poster_.reset();
  app_.reset();
  release_guards();
}

// exit_normally and exit_failed_run, after the loop: the receiving side of the show-request channel; the
// posting gate, dropping what is queued; main's TaskContext; the parsed list; MainWindow with its UiBridge;
// the task runtime; the guards.
void Hub::release_window_run() {
  // No UI side from here on: a Hub started now gets no "ok" and runs on its own.
  show_receiver_.reset();
  // Payloads of closures that never ran are released now, not with QGuiApplication.
  if (poster_) poster_->close();
  ctx_.reset();
  client_.reset();
  parsed_.reset();
  // The window's port first, then the engine with MainWindow and UiBridge (and the handlers' copies).
  ui_port_.reset();
  window_ = nullptr;
  engine_.reset();
  // Pending tasks are destroyed at their suspension point; running blocking jobs are waited for.
  release_runtime();
  poster_.reset();
  app_.reset();
  release_guards();
}

void Hub::release_runtime() {
  if (runtime_) runtime_->release();
  runtime_.reset();
}

void Hub::release_guards() {
  log_guard_.reset();
  crash_guard_.reset();
}

}  // namespace hub::app
