/*
 * Turns catalogue entries into the app list's AppTile rows and applies each check, download and
 * install report to one row through UiPort. Whole lists are sent with set_apps. Every later change
 * goes through update_row, which finds the row by id rather than trusting a stored index, copies
 * the row out, edits the copy and writes it back. An icon is replaced only when a path is given
 * and the image loads, so a missing or unreadable file keeps the previous icon.
 */
#include "catalogue/app_tiles.h"

#include <optional>
#include <string_view>
#include <utility>

#include "icons/icon_cache.h"
#include "text/unicode.h"

namespace hub {

namespace {

// The trailing space is part of the prefix, so "BrindlecotX" is not stripped.
constexpr std::string_view MAKER_PREFIX = "Brindlecot ";

// Reads the application's row, lets edit change it and writes it back. The row is the one at the
// remembered index while that still holds the id, else the first that does; nothing happens before the
// first list has been built or when no row holds the id.
template <class Edit>
void update_row(UiPort& window, const RowRef& row, Edit&& edit) {
  if (!window.has_apps_model()) return;
  const std::size_t count = window.app_count();
  std::optional<std::size_t> at;
  AppTile tile;
  // Fast path: the remembered position still shows this id.
  if (row.index < count) {
    tile = window.app_row(row.index);
    if (tile.id == row.id) at = row.index;
  }
  // Example: {index 2, id "x"} after a rebuild that put "x" at 5. Position 2 fails, then the scan
  // tries 0, 1, 3, 4 and 5, giving at = 5. On a match the loop stops, so tile holds that row.
  for (std::size_t i = 0; !at && i < count; ++i) {
    if (i == row.index) continue;
    tile = window.app_row(i);
    if (tile.id == row.id) at = i;
  }
  if (!at) return;
  edit(tile);
  // The count is read again, so a position that is no longer in the list is never written.
  if (*at < window.app_count()) window.set_app_row(*at, std::move(tile));
}

void replace_icon(AppTile& tile, const std::optional<std::filesystem::path>& icon) {
  if (!icon) return;
  if (std::optional<Image> image = load_icon_image(*icon)) tile.icon = std::move(*image);
}

}  // namespace

std::string tile_name(const std::string& name) {
  // "Brindlecot Notes" becomes "Notes". "Brindlecot " followed by only blanks, and "Brindlecot"
  // with no space, both keep the full name.
  if (name.size() >= MAKER_PREFIX.size() &&
      std::string_view(name).substr(0, MAKER_PREFIX.size()) == MAKER_PREFIX) {
    const std::string_view rest = std::string_view(name).substr(MAKER_PREFIX.size());
    if (!text::is_blank(rest)) return std::string(rest);
  }
  return name;
}

AppTile make_app_tile(const AppEntry& entry) {
  AppTile tile;
  tile.description = entry.description.value_or("");
  // A Windows-specific download is preferred over the generic one.
  if (entry.windows_download) {
    tile.download_url = *entry.windows_download;
  } else if (entry.any_download) {
    tile.download_url = *entry.any_download;
  }
  tile.id = entry.id;
  tile.name = tile_name(entry.name);
  tile.homepage = entry.homepage.value_or("");
  tile.progress = 0.0f;
  // Example: an entry with only any_download and no windows_feed becomes Plugin. An entry with a
  // windows_feed waits as Checking for its release check.
  tile.status = static_cast<std::int32_t>(
      !entry.windows_feed && !tile.download_url.empty() ? AppStatus::Plugin : AppStatus::Checking);
  return tile;
}

namespace {

void set_builtin_icon(AppTile& tile) {
  replace_icon(tile, builtin_icon_path(tile.id));
}

std::vector<AppTile> make_rows(const std::vector<AppEntry>& entries, bool with_icons) {
  std::vector<AppTile> rows;
  rows.reserve(entries.size());
  for (const AppEntry& entry : entries) rows.push_back(make_app_tile(entry));
  if (with_icons) {
    // The built-in files of the whole list at once: new ones reach the disk together.
    std::vector<std::string_view> ids;
    ids.reserve(rows.size());
    for (const AppTile& tile : rows) ids.push_back(tile.id);
    // The results are matched to rows by position, so icons[i] is taken as the path for rows[i].
    const std::vector<std::optional<std::filesystem::path>> icons = builtin_icon_paths(ids);
    for (std::size_t i = 0; i < rows.size(); ++i) replace_icon(rows[i], icons[i]);
  }
  return rows;
}

}  // namespace

void build_app_tiles(UiPort& window, const std::vector<AppEntry>& entries) {
  window.set_apps(make_rows(entries, true));
}

std::vector<AppTile> app_tiles_with_builtin_icons(const std::vector<AppEntry>& entries) {
  return make_rows(entries, true);
}

void build_app_tiles_without_icons(UiPort& window, const std::vector<AppEntry>& entries) {
  window.set_apps(make_rows(entries, false));
}

// Only rows that still have no icon are tried, and a row is written back only when an icon was
// actually found.
void load_builtin_icons(UiPort& window) {
  if (!window.has_apps_model()) return;
  for (std::size_t i = 0; i < window.app_count(); ++i) {
    AppTile tile = window.app_row(i);
    if (!tile.icon.empty()) continue;
    set_builtin_icon(tile);
    if (!tile.icon.empty()) window.set_app_row(i, std::move(tile));
  }
}

// A release check resets progress and overwrites every reported field; the icon is replaced only
// when the report carries a path that loads.
void apply_release_check(UiPort& window, const RowRef& row, const ReleaseCheckRow& report) {
  update_row(window, row, [&](AppTile& t) {
    t.installed_version = report.installed_version;
    t.latest_version = report.latest_version;
    t.message = report.message;
    t.release_notes_url = report.release_notes_url;
    t.status = static_cast<std::int32_t>(report.status);
    t.progress = 0.0f;
    replace_icon(t, report.icon);
  });
}

void apply_plugin_row(UiPort& window, const RowRef& row, const std::string& download_url,
                      const std::optional<std::filesystem::path>& icon) {
  update_row(window, row, [&](AppTile& t) {
    t.download_url = download_url;
    t.message.clear();
    t.progress = 0.0f;
    t.status = static_cast<std::int32_t>(AppStatus::Plugin);
    replace_icon(t, icon);
  });
}

void mark_row_downloading(UiPort& window, const RowRef& row) {
  update_row(window, row, [](AppTile& t) {
    t.message.clear();
    t.progress = 0.0f;
    t.status = static_cast<std::int32_t>(AppStatus::Downloading);
  });
}

void apply_download_progress(UiPort& window, const RowRef& row, float p) {
  update_row(window, row, [p](AppTile& t) {
    t.progress = p;
    t.status = static_cast<std::int32_t>(AppStatus::Downloading);
  });
}

// Example: p = 1.0 gives Installing, and p = 0.4 gives Downloading.
void apply_install_progress(UiPort& window, const RowRef& row, float p) {
  update_row(window, row, [p](AppTile& t) {
    t.progress = p;
    // A NaN compares false, so it counts as still downloading.
    t.status = static_cast<std::int32_t>(p >= 1.0f ? AppStatus::Installing : AppStatus::Downloading);
  });
}

void apply_install_done(UiPort& window, const RowRef& row, const std::string& installed_version) {
  update_row(window, row, [&](AppTile& t) {
    t.installed_version = installed_version;
    t.message.clear();
    t.progress = 0.0f;
    t.status = static_cast<std::int32_t>(AppStatus::Installed);
  });
}

// Unlike a download failure, this keeps the current progress and sets Failed.
void apply_install_failed(UiPort& window, const RowRef& row, const std::string& message) {
  update_row(window, row, [&](AppTile& t) {
    t.message = message;
    t.status = static_cast<std::int32_t>(AppStatus::Failed);
  });
}

void apply_no_release_info(UiPort& window, const RowRef& row) {
  update_row(window, row, [](AppTile& t) {
    t.message = "no release information";
    t.status = static_cast<std::int32_t>(AppStatus::Failed);
  });
}

void apply_download_saved(UiPort& window, const RowRef& row) {
  update_row(window, row, [](AppTile& t) {
    t.message.clear();
    t.progress = 0.0f;
    t.status = static_cast<std::int32_t>(AppStatus::SavedToDownloads);
  });
}

// A failed download returns the row to Plugin status with the message and zero progress, rather
// than Failed.
void apply_download_failed(UiPort& window, const RowRef& row, const std::string& message) {
  update_row(window, row, [&](AppTile& t) {
    t.message = message;
    t.progress = 0.0f;
    t.status = static_cast<std::int32_t>(AppStatus::Plugin);
  });
}

}  // namespace hub
