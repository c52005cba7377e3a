#pragma once
// The Hub's process: what main owns, the start-up steps in their order and the four ways the process
// ends. main (main.cpp) calls the steps one after another; every step runs on the process's first
// thread, which becomes the UI thread.
//
//   steps 1-3   start_crash_reporting, start_logging, start_self_update_hook
//   steps 4-5   start_runtime, start_http_client            failure: exit_failed_start (path B)
//   step 6      hand_over_to_running_hub                     true: exit_handed_over (path C)
//   step 7      create_main_window                           failure: exit_failed_start (path B);
//               a platform back-end that cannot start ends the process through path B inside the
//               Qt message handler
//   steps 8-15  list_builtin_catalogue, create_task_context, install_handlers,
//               serve_show_requests, spawn_first_tasks
//   steps 16-17 show_window, run_event_loop                  failure: exit_failed_run (path D)
//   the loop returned normally: exit_normally (path A)
//
// Each exit path releases what exists, in its own order, and returns the exit code.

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

  // 1: the crash-report client with its built-in endpoint and the release name.
  void start_crash_reporting();
  // 2: the logging pipeline (with the start line when the file log runs), then the Qt message handler.
  void start_logging();
  // 3: the self-update hook.
  void start_self_update_hook();
  // 4: the task runtime.
  Result<void> start_runtime();
  // 5: the shared HTTP client.
  Result<void> start_http_client();
  // 6: the single-instance guard; true when a running Hub agreed to show its window.
  bool hand_over_to_running_hub();
  // 7: the toolkit's platform back-end, then MainWindow with its UiBridge, its dark palette and the
  // release name.
  Result<void> create_main_window();
  // 8: the built-in catalogue, listed in the window before the first frame.
  void list_builtin_catalogue();
  // 9-11: AppCatalogue, ReleaseMap, logs_busy and main's TaskContext.
  void create_task_context();
  // 12-13: the ten callback handlers and the close request.
  void install_handlers();
  // 14: show requests wake the UI thread as they arrive.
  void serve_show_requests();
  // 15: the first background work, started once the window's first frame is on screen.
  void spawn_first_tasks();
  // 16: shows the main window.
  Result<void> show_window();
  // 17: runs the event loop until it is told to quit.
  Result<void> run_event_loop();

  // A: the loop returned normally. Exit code 0.
  int exit_normally();
  // B: failure at step 4, 5 or 7. "Error: " and the reason on stderr; exit code 1.
  int exit_failed_start(const std::string& reason);
  // C: handed over to a running Hub at step 6. Exit code 0.
  int exit_handed_over();
  // D: failure at step 16 or 17. "Error: " and the reason on stderr; exit code 1.
  int exit_failed_run(const std::string& reason);

  // The main window once step 7 made it (null before and after).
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
