/*
 * Turns each window callback into a handler that returns at once: task work is spawned as a
 * coroutine on ctx.runtime, and opening a link, folder or program goes to a short detached thread.
 * Handlers that take an id look it up in the catalogue first, and they do nothing when the id is
 * unknown or the entry lacks what they need. The release-notes pair takes a request number from
 * begin_notes_request for each open or close, and a load carries the number it was started with.
 * install_handlers binds every handler to the window.
 */
#include "handlers/handlers.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "appcast/release_map.h"
#include "catalogue/app_catalogue.h"
#include "catalogue/app_tiles.h"
#include "handlers/startup.h"
#include "installed_apps/installed.h"
#include "installer/installer.h"
#include "installer/plugin_download.h"
#include "log_bundle/log_collection.h"
#include "logging/log.h"
#include "notes/release_notes.h"
#include "platform/thread.h"
#include "refresh/catalogue_refresh.h"
#include "shell/shell_helpers.h"
#include "sparkle/sparkle.h"

namespace hub {

namespace {

// A short thread of its own, handle closed at once. Failing to start one is a programming error.
template <class F, class Arg>
void start_detached(F f, Arg arg) {
  // The closure owns both the function and its argument, so neither depends on the caller's frame;
  // mutable lets f take the argument by move.
  auto run = [f = std::move(f), arg = std::move(arg)]() mutable { f(std::move(arg)); };
  // Default thread options; a failure is passed to log::fatal instead of being returned to the
  // click handler.
  if (auto started = platform::start_detached({}, std::move(run)); !started) {
    log::fatal("a thread could not be started: " + started.error());
  }
}

}  // namespace

void on_check_hub_updates() {
  sparkle::win_sparkle_check_update_with_ui();
}

void on_close_release_notes(const WeakWindow& window) {
  (void)begin_notes_request();
  // Both flags false, an empty title and no blocks; the request number is taken only to replace
  // the current one.
  post_release_notes(window, false, false, std::string(), {});
}

void on_open_url(std::string url) {
  start_detached([](std::string u) { open_link(std::move(u)); }, std::move(url));
}

void on_start_refresh(const TaskContext& ctx) {
  ctx.runtime->spawn(refresh_apps(ctx));
}

void on_start_collecting_logs(const TaskContext& ctx) {
  ctx.runtime->spawn(log_bundle::run_log_collection(ctx));
}

void on_start_download(const TaskContext& ctx, std::string id) {
  ctx.runtime->spawn(run_download(ctx, std::move(id)));
}

void on_start_install(const TaskContext& ctx, std::string id) {
  ctx.runtime->spawn(run_install(ctx, std::move(id)));
}

void on_show_download(const TaskContext& ctx, std::string id) {
  auto entry = ctx.catalogue->find_app(id);
  if (!entry) return;
  // The Windows URL wins whenever it is set; any_download is used only when it is nullopt, and an
  // entry with neither does nothing.
  const std::optional<std::string>& url =
      entry->windows_download ? entry->windows_download : entry->any_download;
  if (!url) return;
  // Where run_download saved it; whether the file is still there is the file manager's business.
  Result<std::filesystem::path> saved = downloads_path(*url);
  if (!saved) return;  // no folder it could have gone to
  // Revealing the file may block, so it runs on its own thread, which owns the moved path.
  start_detached([](std::filesystem::path p) { reveal_in_explorer(p); }, std::move(saved.value()));
}

CloseAnswer on_close_requested(const std::function<void()>& quit_event_loop) {
  // An empty function is skipped; the answer is Hide either way.
  if (quit_event_loop) quit_event_loop();
  return CloseAnswer::Hide;
}

void on_launch_app(const TaskContext& ctx, std::string id) {
  auto entry = ctx.catalogue->find_app(id);
  if (!entry) return;
  // Registry reads and, when needed, the program-folder search, on the UI thread.
  auto installed = detect_installed(*entry);
  // Nothing happens when the application is not detected or no executable path was found for it.
  if (!installed || !installed->exe_path) return;
  start_detached([](std::filesystem::path p) { open_program(std::move(p)); }, *installed->exe_path);
}

void on_show_release_notes(const TaskContext& ctx, std::string id) {
  auto entry = ctx.catalogue->find_app(id);
  if (!entry) return;
  auto release = ctx.releases->get(id);
  std::string title = tile_name(entry->name);
  // For example, a catalogue name "Brindlecot Notepad" with release "2.3" gives the title "Notepad
  // 2.3"; without release data it stays "Notepad".
  if (release) title += " " + release->version;
  // The number is taken before the first post, and the same number is passed to the load started
  // below.
  const std::uint64_t request = begin_notes_request();
  post_release_notes(ctx.window, true, true, title, {});
  // A load starts only for a non-empty link; otherwise the fixed NO_RELEASE_NOTES_TEXT body is
  // posted at once, with the second flag false.
  if (release && release->release_notes_link && !release->release_notes_link->empty()) {
    ctx.runtime->spawn(
        load_release_notes(ctx.client, ctx.window, *release->release_notes_link, std::move(title), request));
  } else {
    post_release_notes(ctx.window, true, false, std::move(title),
                       {NotesBlock{NotesBlock::Body, std::string(NO_RELEASE_NOTES_TEXT)}});
  }
}

// Each id or URL arrives as a string_view and is copied into a std::string, which the handler
// moves into its task or thread.
void install_handlers(UiPort& window, const TaskContext& ctx) {
  window.set_handler(Callback::CheckHubUpdates, [](std::string_view) { on_check_hub_updates(); });
  // This closure keeps only the weak window, and the stateless handlers capture nothing.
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
  window.set_handler(Callback::OpenUrl, [](std::string_view url) { on_open_url(std::string(url)); });
  window.set_handler(Callback::StartRefresh, [ctx](std::string_view) { on_start_refresh(ctx); });
  window.set_handler(Callback::ShowDownload,
                     [ctx](std::string_view id) { on_show_download(ctx, std::string(id)); });
  window.set_handler(Callback::ShowReleaseNotes,
                     [ctx](std::string_view id) { on_show_release_notes(ctx, std::string(id)); });
}

}  // namespace hub
