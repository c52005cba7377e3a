#pragma once
// The Hub's process: what main owns, the start-up sequence in its order and the four ways the process
// ends. main (main.cpp) calls the start-up functions one after another; all of them run on the
// process's first thread, which becomes the UI thread.
//
//   start_crash_reporting, start_logging, start_self_update_hook
//   start_runtime, start_http_client                    failure: exit_failed_start
//   hand_over_to_running_hub                            true: exit_handed_over
//   create_main_window                                  failure: exit_failed_start; a platform
//                                                       back-end that cannot start ends the process
//                                                       through exit_failed_start inside the Qt
//                                                       message handler
//   list_builtin_catalogue, create_task_context, install_handlers,
//   serve_show_requests, spawn_first_tasks
//   show_window, run_event_loop                         failure: exit_failed_run
//   the loop returned normally: exit_normally
//
// Each exit releases what exists, in its own order, and returns the exit code.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "http/http_client.h"
#include "logging/crash_report.h"
#include "logging/pipeline.h"
#include "manifest/app_entry.h"
#include "qt_post_target.h"
#include "runtime/runtime.h"
#include "runtime/task_context.h"
#include "single_instance/single_instance.h"
#include "ui_port/ui_port.h"

namespace hub::app {

class Hub {
 public:
  Hub() = default;
  ~Hub() = default;
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // The crash-report client with its built-in endpoint and the release name.
  void start_crash_reporting();
  // The logging pipeline (with the start line when the file log runs), then the Qt message handler.
  void start_logging();
  // The self-update hook.
  void start_self_update_hook();
  // The task runtime.
  Result<void> start_runtime();
  // The shared HTTP client.
  Result<void> start_http_client();
  // The single-instance guard; true when a running Hub agreed to show its window.
  bool hand_over_to_running_hub();
  // The toolkit's platform back-end, then MainWindow with its UiBridge, its dark palette and the
  // release name.
  Result<void> create_main_window();
  // The built-in catalogue, listed in the window before the first frame.
  void list_builtin_catalogue();
  // AppCatalogue, ReleaseMap, logs_busy and main's TaskContext.
  void create_task_context();
  // The ten callback handlers and the close request.
  void install_handlers();
  // Show requests wake the UI thread as they arrive.
  void serve_show_requests();
  // The first background work, started once the window's first frame is on screen.
  void spawn_first_tasks();
  // Shows the main window.
  Result<void> show_window();
  // Runs the event loop until it is told to quit.
  Result<void> run_event_loop();

  // The event loop returned normally. Exit code 0.
  int exit_normally();
  // start_runtime, start_http_client or create_main_window failed. "Error: " and the reason on stderr; exit
  // code 1.
  int exit_failed_start(const std::string& reason);
  // hand_over_to_running_hub handed over to a running Hub. Exit code 0.
  int exit_handed_over();
  // show_window or run_event_loop failed. "Error: " and the reason on stderr; exit code 1.
  int exit_failed_run(const std::string& reason);

  // The main window once create_main_window made it (null before and after).
  QQuickWindow* window() const { return window_; }

 private:
  void release_started();
  void release_window_run();
  void release_runtime();
  void release_guards();

  // What main owns, in creation order.
  std::optional<crash::CrashGuard> crash_guard_;
  std::unique_ptr<log::LogWriterGuard> log_guard_;
  RuntimeHandle runtime_;
  std::optional<http::Client> client_;
  std::shared_ptr<single_instance::ShowReceiver> show_receiver_;
  std::unique_ptr<QGuiApplication> app_;
  std::unique_ptr<ui::QtPostTarget> poster_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow* window_ = nullptr;
  std::shared_ptr<UiPort> ui_port_;
  std::unique_ptr<std::vector<AppEntry>> parsed_;
  std::optional<TaskContext> ctx_;
  bool first_tasks_spawned_ = false;
};

}  // namespace hub::app
