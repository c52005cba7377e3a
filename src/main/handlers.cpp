/*
 * Binds every UI callback to a handler function. Lambdas that need the task context capture it by
 * value, so they stay usable after install_handlers returns; those that receive an id or URL copy
 * the string_view into a std::string, so the handler owns its text. Opening a link runs on a
 * detached thread of its own rather than on the calling thread, and a refresh is spawned as a
 * coroutine on the runtime instead of running inline.
 */
#include "main/handlers.h"

#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "logging/log.h"
#include "main/startup.h"
#include "notes/release_notes.h"
#include "shell/shell_helpers.h"
#include "sparkle/sparkle.h"

namespace hub {

namespace {

// A short thread of its own, handle closed at once. Failing to start one is a programming error.
template <class F, class Arg>
void start_detached(F f, Arg arg) {
  try {
    // f and arg are moved into the thread, which then owns them; detach drops the handle at once,
    // so nothing ever joins it.
    std::thread(std::move(f), std::move(arg)).detach();
  } catch (const std::system_error& e) {
    // std::thread reports a failed start as std::system_error; its what() text becomes part of the
    // fatal message.
    log::fatal(std::string("a thread could not be started: ") + e.what());
  }
}

}  // namespace

void on_check_hub_updates() { sparkle::win_sparkle_check_update_with_ui(); }

void on_close_release_notes(const WeakWindow& window) {
  (void)begin_notes_request();
  post_release_notes(window, false, false, std::string(), {});
}

void on_open_url(std::string url) {
  // The URL is moved through to the thread, where open_link runs off the caller's thread.
  start_detached([](std::string u) { open_link(std::move(u)); }, std::move(url));
}

// Spawns the same first-refresh coroutine as start-up; ctx is copied into the coroutine's by-value
// parameter.
void on_start_refresh(const TaskContext& ctx) { ctx.runtime->spawn(startup_refresh_apps(ctx)); }

// The tasks behind these handlers come with the log collection, the installer flow, the plug-in
// download, installed-application detection and the release-notes lookup.
void on_start_collecting_logs(const TaskContext& ctx) { (void)ctx; }

void on_start_download(const TaskContext& ctx, std::string id) {
  (void)ctx;
  (void)id;
}

void on_start_install(const TaskContext& ctx, std::string id) {
  (void)ctx;
  (void)id;
}

void on_launch_app(const TaskContext& ctx, std::string id) {
  (void)ctx;
  (void)id;
}

void on_show_download(const TaskContext& ctx, std::string id) {
  (void)ctx;
  (void)id;
}

void on_show_release_notes(const TaskContext& ctx, std::string id) {
  (void)ctx;
  (void)id;
}

void install_handlers(UiPort& window, const TaskContext& ctx) {
  window.set_handler(Callback::CheckHubUpdates, [](std::string_view) { on_check_hub_updates(); });
  // Only the window handle is captured here, not the whole context.
  window.set_handler(Callback::CloseReleaseNotes,
                     [w = ctx.window](std::string_view) { on_close_release_notes(w); });
  window.set_handler(Callback::StartCollectingLogs,
                     [ctx](std::string_view) { on_start_collecting_logs(ctx); });
  window.set_handler(Callback::StartDownload,
                     [ctx](std::string_view id) { on_start_download(ctx, std::string(id)); });
  window.set_handler(Callback::StartInstall,
                     [ctx](std::string_view id) { on_start_install(ctx, std::string(id)); });
  window.set_handler(Callback::LaunchApp,
                     [ctx](std::string_view id) { on_launch_app(ctx, std::string(id)); });
  // Opening a URL needs no context, so nothing is captured.
  window.set_handler(Callback::OpenUrl, [](std::string_view url) { on_open_url(std::string(url)); });
  window.set_handler(Callback::StartRefresh, [ctx](std::string_view) { on_start_refresh(ctx); });
  window.set_handler(Callback::ShowDownload,
                     [ctx](std::string_view id) { on_show_download(ctx, std::string(id)); });
  window.set_handler(Callback::ShowReleaseNotes,
                     [ctx](std::string_view id) { on_show_release_notes(ctx, std::string(id)); });
}

}  // namespace hub
