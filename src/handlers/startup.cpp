/*
 * Holds the start-up steps that main calls in order: the user-agent text, the self-update hook's
 * setup and clean-up, the shared catalogue, and the first background tasks. The public key must
 * come from the build as HUB_ED25519_PUBLIC_KEY, and compilation stops without it.
 */
#include "handlers/startup.h"

#include <filesystem>
#include <string>

#include "announcements/announcements.h"
#include "core/hub_info.h"
#include "handlers/refresh_loop.h"
#include "handlers/stale_files.h"
#include "logging/log.h"
#include "refresh/catalogue_refresh.h"
#include "sparkle/sparkle.h"

#ifndef HUB_ED25519_PUBLIC_KEY
#error "HUB_ED25519_PUBLIC_KEY must be defined by the build"
#endif

namespace hub {

std::string hub_user_agent() {
  // With HUB_RELEASE "v4.1.2" this gives "BrindlecotHub/v4.1.2".
  return "BrindlecotHub/" + std::string(HUB_RELEASE);
}

void start_self_update() {
  sparkle::win_sparkle_set_appcast_url(sparkle::HUB_APPCAST_URL);
  // A zero return is fatal, and it is checked before win_sparkle_init runs.
  if (sparkle::win_sparkle_set_eddsa_public_key(HUB_ED25519_PUBLIC_KEY) == 0)
    log::fatal("the built-in Ed25519 public key was rejected by the self-update hook");
  sparkle::win_sparkle_init();
}

void stop_self_update() {
  sparkle::win_sparkle_cleanup();
}

std::shared_ptr<AppCatalogue> startup_catalogue(const std::vector<AppEntry>& entries) {
  std::vector<AppEntry> copies;
  copies.reserve(entries.size());
  // Each entry is cloned into a new vector, in the caller's order.
  for (const auto& e : entries) copies.push_back(clone_app_entry(e));
  return std::make_shared<AppCatalogue>(std::move(copies));
}

void spawn_startup_tasks(const TaskContext& ctx) {
  // Leftovers of the Hub's writers from a process that ended before they did, off the workers.
  ctx.runtime->blocking_pool().post([] {
    (void)remove_stale_temporaries(hub_temporary_places(), std::filesystem::file_time_type::clock::now());
  });
  ctx.runtime->spawn(refresh_apps(ctx));
  ctx.runtime->spawn(check_announcements(ctx.client));
  ctx.runtime->spawn(refresh_loop(ctx));
}

}  // namespace hub
