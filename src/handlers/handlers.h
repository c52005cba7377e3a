#pragma once
// The handlers behind UiBridge's ten callbacks. Each runs on the UI thread inside the click and returns
// at once: slow work goes to a task on the runtime or to a thread of its own, and results come back only
// through posted UI-thread updates.

#include <functional>
#include <string>

#include "runtime/task_context.h"
#include "ui_port/ui_port.h"

namespace hub {

// Installs all ten handlers on the window's UiBridge; each owns what it needs (a copy of ctx, only the
// weak window handle, or nothing).
void install_handlers(UiPort& window, const TaskContext& ctx);

void on_check_hub_updates();
void on_close_release_notes(const WeakWindow& window);
void on_start_collecting_logs(const TaskContext& ctx);
void on_start_download(const TaskContext& ctx, std::string id);
void on_start_install(const TaskContext& ctx, std::string id);
void on_launch_app(const TaskContext& ctx, std::string id);
void on_open_url(std::string url);
void on_start_refresh(const TaskContext& ctx);
void on_show_download(const TaskContext& ctx, std::string id);
void on_show_release_notes(const TaskContext& ctx, std::string id);

// How the main window answers a close request.
enum class CloseAnswer { KeepOpen, Hide };
// The main window's close request: asks the UI event loop to quit through quit_event_loop (skipped when
// the toolkit offers none) and lets the window hide; main then shuts the Hub down.
CloseAnswer on_close_requested(const std::function<void()>& quit_event_loop);

}  // namespace hub
