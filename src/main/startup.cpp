/*
 * Supplies the Hub's user-agent string and built-in public key, starts and stops the self-update
 * hook, and provides the start-up steps that return the initial catalogue data and spawn the
 * background coroutines. The build must define HUB_ED25519_PUBLIC_KEY, or compilation stops.
 */
#include "main/startup.h"

#include <string>

#include "core/hub_info.h"
#include "logging/log.h"
#include "sparkle/sparkle.h"

#ifndef HUB_ED25519_PUBLIC_KEY
#error "HUB_ED25519_PUBLIC_KEY must be defined by the build"
#endif

namespace hub {

std::string hub_user_agent() { return "BrindlecotHub/" + std::string(HUB_RELEASE); }

std::string_view builtin_ed25519_public_key() noexcept { return HUB_ED25519_PUBLIC_KEY; }

void start_self_update() {
  // The feed URL and the key are set before win_sparkle_init, which runs last.
  sparkle::win_sparkle_set_appcast_url(sparkle::HUB_APPCAST_URL);
  // A return of 0 from the key setter counts as rejection and is fatal, so init never runs with a
  // rejected key.
  if (sparkle::win_sparkle_set_eddsa_public_key(HUB_ED25519_PUBLIC_KEY) == 0)
    log::fatal("the built-in Ed25519 public key was rejected by the self-update hook");
  sparkle::win_sparkle_init();
}

void stop_self_update() { sparkle::win_sparkle_cleanup(); }

// The catalogue steps are wired to the catalogue once it lands; until then the window starts with
// an empty list and no catalogue or release map.
std::vector<AppEntry> startup_builtin_catalogue() { return {}; }

void startup_build_app_tiles(UiPort& window, const std::vector<AppEntry>& entries) {
  (void)window;
  (void)entries;
}

std::shared_ptr<AppCatalogue> startup_catalogue(const std::vector<AppEntry>& entries) {
  (void)entries;
  return nullptr;
}

std::shared_ptr<ReleaseMap> startup_release_map() { return nullptr; }

asio::awaitable<void> startup_refresh_apps(TaskContext ctx) {
  (void)ctx;
  co_return;
}

asio::awaitable<void> startup_check_announcements(http::Client client) {
  (void)client;
  co_return;
}

asio::awaitable<void> startup_refresh_loop(TaskContext ctx) {
  (void)ctx;
  co_return;
}

// Each coroutine is spawned without being awaited; refresh_apps and refresh_loop get their own
// copies of ctx, announcements only the HTTP client.
void spawn_startup_tasks(const TaskContext& ctx) {
  ctx.runtime->spawn(startup_refresh_apps(ctx));
  ctx.runtime->spawn(startup_check_announcements(ctx.client));
  ctx.runtime->spawn(startup_refresh_loop(ctx));
}

}  // namespace hub
