#pragma once
// The start-up steps that build the catalogue side and the first background tasks. main (the Qt shell)
// calls them in start-up order; they touch the UI only through UiPort, on the UI thread.

#include <asio/awaitable.hpp>

#include <memory>
#include <string_view>
#include <vector>

#include "http/http_client.h"
#include "runtime/task_context.h"
#include "manifest/app_entry.h"
#include "ui_port/ui_port.h"

namespace hub {

// The HTTP client's user agent: "BrindlecotHub/" and the release name.
std::string hub_user_agent();

// Self-update hook: feed URL, the built-in public key (a rejected key is fatal), init.
void start_self_update();
// Clean-up of the self-update hook (only after the event loop returned normally).
void stop_self_update();
// The Ed25519 public key built into the Hub (base64).
std::string_view builtin_ed25519_public_key() noexcept;

// Step 8: the built-in catalogue list (parse failure is the fatal "bundled manifest.xml must be valid").
std::vector<AppEntry> startup_builtin_catalogue();
// Step 8: the first AppTile rows, from the built-in list (UiBridge.apps).
void startup_build_app_tiles(UiPort& window, const std::vector<AppEntry>& entries);
// Step 9: the shared AppCatalogue holding copies of the entries, in order.
std::shared_ptr<AppCatalogue> startup_catalogue(const std::vector<AppEntry>& entries);
// Step 10: the shared, empty ReleaseMap.
std::shared_ptr<ReleaseMap> startup_release_map();

// Step 15, spawned in this order: the first catalogue refresh, the announcements check, the refresh loop.
asio::awaitable<void> startup_refresh_apps(TaskContext ctx);
asio::awaitable<void> startup_check_announcements(http::Client client);
asio::awaitable<void> startup_refresh_loop(TaskContext ctx);
void spawn_startup_tasks(const TaskContext& ctx);

}  // namespace hub
