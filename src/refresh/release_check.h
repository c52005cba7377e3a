#pragma once
// The release check of one catalogue application: plug-in or not, installed version, the latest
// published release from its feed, and from those the row's status and texts.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "appcast/release_info.h"
#include "installed_apps/installed.h"
#include "manifest/app_entry.h"
#include "runtime/task_context.h"
#include "ui_port/ui_port.h"

namespace hub {

inline constexpr std::chrono::milliseconds MANIFEST_TIMEOUT{15000};
inline constexpr std::chrono::milliseconds FEED_TIMEOUT{20000};

// Per-request time-outs of a refresh (the Hub always uses the defaults).
struct RefreshTimeouts {
  std::chrono::milliseconds manifest = MANIFEST_TIMEOUT;
  std::chrono::milliseconds feed = FEED_TIMEOUT;
};
inline constexpr std::string_view NOT_AVAILABLE_ON_WINDOWS = "Not available on Windows";
inline constexpr std::string_view NO_RELEASE_PUBLISHED = "No release published yet";

struct ReleaseDecision {
  AppStatus status = AppStatus::Checking;
  std::string message;
  std::string latest_version;
  std::string release_notes_url;

  bool operator==(const ReleaseDecision&) const = default;
};

// Whether the release version is newer than the installed one: by version precedence when both parse,
// else any difference of the trimmed texts counts as newer.
bool release_is_newer(std::string_view release_version, std::string_view installed_version);

// The decision table of the release check.
ReleaseDecision decide_release_status(bool has_windows_feed, const std::optional<ReleaseInfo>& release,
                                      const std::optional<InstalledApp>& installed);

// One application's release check; posts exactly one row update for `row`. Never fails.
asio::awaitable<void> refresh_app_release(TaskContext context, AppEntry entry, std::size_t row,
                                          RefreshTimeouts timeouts = {});

}  // namespace hub
