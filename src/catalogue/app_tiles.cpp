#include "catalogue/app_tiles.h"

#include <string_view>
#include <utility>

#include "icons/icon_cache.h"
#include "text/unicode.h"

namespace hub {

namespace {

constexpr std::string_view MAKER_PREFIX = "Brindlecot ";

// Reads the row, lets edit change it and writes it back. Nothing happens before the first list has
// been built or when the index is past the end.
template <class Edit>
void update_row(UiPort& window, std::size_t row, Edit&& edit) {
  if (!window.has_apps_model() || row >= window.app_count()) return;
  AppTile tile = window.app_row(row);
  edit(tile);
  if (row < window.app_count()) window.set_app_row(row, std::move(tile));
}

void replace_icon(AppTile& tile, const std::optional<std::filesystem::path>& icon) {
  if (!icon) return;
  if (std::optional<Image> image = load_icon_image(*icon)) tile.icon = std::move(*image);
}

}  // namespace

std::string tile_name(const std::string& name) {
  if (name.size() >= MAKER_PREFIX.size() && std::string_view(name).substr(0, MAKER_PREFIX.size()) == MAKER_PREFIX) {
    const std::string_view rest = std::string_view(name).substr(MAKER_PREFIX.size());
    if (!text::is_blank(rest)) return std::string(rest);
  }
  return name;
}

AppTile make_app_tile(const AppEntry& entry) {
  AppTile tile;
  tile.description = entry.description.value_or("");
  if (entry.windows_download) {
    tile.download_url = *entry.windows_download;
  } else if (entry.any_download) {
    tile.download_url = *entry.any_download;
  }
  tile.id = entry.id;
  tile.name = tile_name(entry.name);
  tile.homepage = entry.homepage.value_or("");
  tile.progress = 0.0f;
  tile.status = static_cast<std::int32_t>(!entry.windows_feed && !tile.download_url.empty() ? AppStatus::Plugin
                                                                                            : AppStatus::Checking);
  return tile;
}

void build_app_tiles(UiPort& window, const std::vector<AppEntry>& entries) {
  std::vector<AppTile> rows;
  rows.reserve(entries.size());
  for (const AppEntry& entry : entries) {
    AppTile tile = make_app_tile(entry);
    if (const auto path = builtin_icon_path(entry.id)) {
      if (std::optional<Image> image = load_icon_image(*path)) tile.icon = std::move(*image);
    }
    rows.push_back(std::move(tile));
  }
  window.set_apps(std::move(rows));
}

void apply_release_check(UiPort& window, std::size_t row, const ReleaseCheckRow& report) {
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

void apply_plugin_row(UiPort& window, std::size_t row, const std::string& download_url,
                      const std::optional<std::filesystem::path>& icon) {
  update_row(window, row, [&](AppTile& t) {
    t.download_url = download_url;
    t.message.clear();
    t.progress = 0.0f;
    t.status = static_cast<std::int32_t>(AppStatus::Plugin);
    replace_icon(t, icon);
  });
}

void mark_row_downloading(UiPort& window, std::size_t row) {
  update_row(window, row, [](AppTile& t) {
    t.message.clear();
    t.progress = 0.0f;
    t.status = static_cast<std::int32_t>(AppStatus::Downloading);
  });
}

void apply_download_progress(UiPort& window, std::size_t row, float p) {
  update_row(window, row, [p](AppTile& t) {
    t.progress = p;
    t.status = static_cast<std::int32_t>(AppStatus::Downloading);
  });
}

void apply_install_progress(UiPort& window, std::size_t row, float p) {
  update_row(window, row, [p](AppTile& t) {
    t.progress = p;
    // A NaN compares false, so it counts as still downloading.
    t.status = static_cast<std::int32_t>(p >= 1.0f ? AppStatus::Installing : AppStatus::Downloading);
  });
}

void apply_install_done(UiPort& window, std::size_t row, const std::string& installed_version) {
  update_row(window, row, [&](AppTile& t) {
    t.installed_version = installed_version;
    t.message.clear();
    t.progress = 0.0f;
    t.status = static_cast<std::int32_t>(AppStatus::Installed);
  });
}

void apply_install_failed(UiPort& window, std::size_t row, const std::string& message) {
  update_row(window, row, [&](AppTile& t) {
    t.message = message;
    t.status = static_cast<std::int32_t>(AppStatus::Failed);
  });
}

void apply_no_release_info(UiPort& window, std::size_t row) {
  update_row(window, row, [](AppTile& t) {
    t.message = "no release information";
    t.status = static_cast<std::int32_t>(AppStatus::Failed);
  });
}

void apply_download_saved(UiPort& window, std::size_t row) {
  update_row(window, row, [](AppTile& t) {
    t.message.clear();
    t.progress = 0.0f;
    t.status = static_cast<std::int32_t>(AppStatus::SavedToDownloads);
  });
}

void apply_download_failed(UiPort& window, std::size_t row, const std::string& message) {
  update_row(window, row, [&](AppTile& t) {
    t.message = message;
    t.progress = 0.0f;
    t.status = static_cast<std::int32_t>(AppStatus::Plugin);
  });
}

// Posting forms. Each closure owns its payload; it is dropped unrun when the window is gone.

void apply_release_check(const WeakWindow& window, std::size_t row, ReleaseCheckRow report) {
  window.post([row, r = std::move(report)](UiPort& w) { apply_release_check(w, row, r); });
}

void apply_plugin_row(const WeakWindow& window, std::size_t row, std::string download_url,
                      std::optional<std::filesystem::path> icon) {
  window.post([row, url = std::move(download_url), path = std::move(icon)](UiPort& w) {
    apply_plugin_row(w, row, url, path);
  });
}

void mark_row_downloading(const WeakWindow& window, std::size_t row) {
  window.post([row](UiPort& w) { mark_row_downloading(w, row); });
}

void apply_download_progress(const WeakWindow& window, std::size_t row, float p) {
  window.post([row, p](UiPort& w) { apply_download_progress(w, row, p); });
}

void apply_install_progress(const WeakWindow& window, std::size_t row, float p) {
  window.post([row, p](UiPort& w) { apply_install_progress(w, row, p); });
}

void apply_install_done(const WeakWindow& window, std::size_t row, std::string installed_version) {
  window.post([row, v = std::move(installed_version)](UiPort& w) { apply_install_done(w, row, v); });
}

void apply_install_failed(const WeakWindow& window, std::size_t row, std::string message) {
  window.post([row, m = std::move(message)](UiPort& w) { apply_install_failed(w, row, m); });
}

void apply_no_release_info(const WeakWindow& window, std::size_t row) {
  window.post([row](UiPort& w) { apply_no_release_info(w, row); });
}

void apply_download_saved(const WeakWindow& window, std::size_t row) {
  window.post([row](UiPort& w) { apply_download_saved(w, row); });
}

void apply_download_failed(const WeakWindow& window, std::size_t row, std::string message) {
  window.post([row, m = std::move(message)](UiPort& w) { apply_download_failed(w, row, m); });
}

}  // namespace hub
