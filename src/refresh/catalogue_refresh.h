#pragma once
// The catalogue refresh: the remote manifest (with the built-in copy as fallback) replaces the
// catalogue when its id sequence changed, then every application's release check runs.

#include <asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "manifest/app_entry.h"
#include "refresh/release_check.h"
#include "runtime/task_context.h"
#include "ui_port/ui_port.h"

namespace hub {

// The remote catalogue manifest on the maker's API host.
std::string remote_manifest_url();

// UI thread closures of the refresh.
void apply_refreshing(UiPort& ui, bool flag);

// One catalogue refresh against the maker's manifest.
asio::awaitable<void> refresh_apps(TaskContext context);
// The same against another manifest address and with other time-outs.
asio::awaitable<void> refresh_apps_from(TaskContext context, std::string manifest_url,
                                        RefreshTimeouts timeouts = {});

// The catalogue's entries, parsed from the built-in manifest (fatal when it does not parse).
std::vector<AppEntry> builtin_catalogue();

}  // namespace hub
