#pragma once
// The logic's own start-up pieces, which the executable (app/) calls in start-up order: the HTTP user
// agent, the self-update hook, the AppCatalogue made from the built-in list, and the first background
// tasks. They touch the UI only through UiPort, on the UI thread.

#include <memory>
#include <string>
#include <vector>

#include "catalogue/app_catalogue.h"
#include "manifest/app_entry.h"
#include "runtime/task_context.h"

namespace hub {

// The HTTP client's user agent: "BrindlecotHub/" and the release name.
std::string hub_user_agent();

// Self-update hook: feed URL, the built-in public key (a key the hook rejects is fatal; a missing
// self-update library does not reject it), init.
void start_self_update();
// Clean-up of the self-update hook (only after the event loop returned normally).
void stop_self_update();

// The shared AppCatalogue holding copies of the entries, in order (the list itself stays with main).
std::shared_ptr<AppCatalogue> startup_catalogue(const std::vector<AppEntry>& entries);

// Spawns, in this order and without waiting for them: the removal of stale temporaries
// (handlers/stale_files.h) on the blocking pool, the first catalogue refresh, the announcements check
// and the refresh loop.
void spawn_startup_tasks(const TaskContext& ctx);

}  // namespace hub
