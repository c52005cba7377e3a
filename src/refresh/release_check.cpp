/*
 * Decides the release state of one catalogue row and posts it to the UI. refresh_app_release
 * collects the inputs: it detects the installed copy, fetches the release feed and fetches the
 * icon. decide_release_status turns those inputs into a status and texts, and release_is_newer
 * does the version comparison. Plug-in entries skip all of this and get only a download link and
 * an icon.
 */
#include "refresh/release_check.h"

#include "appcast/appcast.h"
#include "appcast/release_map.h"
#include "catalogue/app_tiles.h"
#include "icons/icon_cache.h"
#include "text/unicode.h"
#include "version/version.h"

namespace hub {

bool release_is_newer(std::string_view release_version, std::string_view installed_version) {
  const auto r = parse_version(release_version);
  const auto v = parse_version(installed_version);
  // When both versions parse, precedence decides: "1.10" is newer than "1.9", and an equal or
  // lower release is not newer.
  if (r && v) return compare_versions(*r, *v) == std::strong_ordering::greater;
  // When either version does not parse, any difference in the trimmed texts counts as newer. So
  // "beta1" against "beta2" is newer in both directions.
  return text::trim_ws(release_version) != text::trim_ws(installed_version);
}

ReleaseDecision decide_release_status(bool has_windows_feed, const std::optional<ReleaseInfo>& release,
                                      const std::optional<InstalledApp>& installed) {
  ReleaseDecision d;
  if (!has_windows_feed) {
    d.status = AppStatus::Unavailable;
    d.message = std::string(NOT_AVAILABLE_ON_WINDOWS);
    return d;
  }
  // With no release from the feed, an installed app still shows as Installed instead of
  // Unavailable.
  if (!release) {
    if (installed) {
      d.status = AppStatus::Installed;
    } else {
      d.status = AppStatus::Unavailable;
      d.message = std::string(NO_RELEASE_PUBLISHED);
    }
    return d;
  }
  d.latest_version = release->version;
  d.release_notes_url = release->release_notes_link.value_or("");
  const std::string installed_version = installed ? installed->version.value_or("") : "";
  if (!installed) {
    d.status = AppStatus::Available;
  } else if (installed_version.empty()) {
    d.status = AppStatus::Installed;
  } else {
    d.status = release_is_newer(release->version, installed_version) ? AppStatus::UpdateAvailable
                                                                     : AppStatus::Installed;
  }
  return d;
}

namespace {

asio::awaitable<std::optional<ReleaseInfo>> fetch_release(const http::Client& client, std::string url,
                                                          std::chrono::milliseconds timeout) {
  auto body = co_await client.get_text(std::move(url), timeout);
  if (!body.ok()) co_return std::nullopt;
  co_return read_release_feed(body.value());
}

}  // namespace

asio::awaitable<void> refresh_app_release(TaskContext context, AppEntry entry, std::size_t row,
                                          RefreshTimeouts timeouts) {
  // Plug-in: a direct download and no feed.
  if (!entry.windows_feed && (entry.windows_download || entry.any_download)) {
    // A Windows download is preferred over the generic one; the condition above guarantees that at
    // least one of them is set.
    std::string download_url = entry.windows_download ? *entry.windows_download : *entry.any_download;
    std::optional<std::filesystem::path> icon;
    try {
      icon = co_await fetch_icon(context.client, entry);
    } catch (...) {
      icon.reset();
    }
    post_row_update<apply_plugin_row>(context.window, RowRef{row, entry.id}, std::move(download_url),
                                      std::move(icon));
    co_return;
  }

  std::optional<InstalledApp> installed;
  // Each detection and fetch turns a failure into an empty value. That is why every path ends in
  // exactly one posted row update.
  try {
    installed = detect_installed(entry);
  } catch (...) {
    installed.reset();
  }

  std::optional<ReleaseInfo> release;
  if (entry.windows_feed) {
    try {
      release = co_await fetch_release(context.client, *entry.windows_feed, timeouts.feed);
    } catch (...) {
      release.reset();
    }
  }

  std::optional<std::filesystem::path> icon;
  try {
    icon = co_await fetch_icon(context.client, entry);
  } catch (...) {
    icon.reset();
  }

  ReleaseDecision d = decide_release_status(entry.windows_feed.has_value(), release, installed);
  // Only a release that was found is inserted. A failed feed makes no call on the map.
  if (release && context.releases) context.releases->insert(entry.id, clone_release_info(*release));

  ReleaseCheckRow report;
  report.installed_version = installed ? installed->version.value_or("") : "";
  report.latest_version = std::move(d.latest_version);
  report.message = std::move(d.message);
  report.release_notes_url = std::move(d.release_notes_url);
  report.status = d.status;
  report.icon = std::move(icon);
  post_row_update<apply_release_check>(context.window, RowRef{row, entry.id}, std::move(report));
}

}  // namespace hub
