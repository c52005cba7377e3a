#pragma once
// The app list's rows: build_app_tiles makes the whole list from the catalogue; the ten row updates
// change one row each.
//
// Each row update is the part that runs on the UI thread against the window; post_row_update hands any
// of them to the UI thread from anywhere. An update is addressed by its application's id, with the row
// index the application had when the task started: it goes to that row while the row still holds the
// id, else to the first row that holds it now (a catalogue refresh rebuilt the list in another order
// meanwhile). It does nothing when no list has been built yet or when no row holds the id.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "manifest/app_entry.h"
#include "ui_port/ui_port.h"

namespace hub {

// The shown name: the catalogue name without its leading "Brindlecot " when something that is not
// blank follows it, else the whole name.
std::string tile_name(const std::string& name);
// The row built from one catalogue entry (icon left empty) in its first status.
AppTile make_app_tile(const AppEntry& entry);

// Replaces the app list with one row per entry, in order, each with its built-in icon. UI thread.
void build_app_tiles(UiPort& window, const std::vector<AppEntry>& entries);
// The rows build_app_tiles lists, made anywhere: reading (on a first start also writing) one built-in
// icon file per entry is work to keep off the UI thread for a long list.
std::vector<AppTile> app_tiles_with_builtin_icons(const std::vector<AppEntry>& entries);
// The same rows with no icon yet, for a window that is about to show its first frame: reading (and
// first writing) the built-in icons waits for load_builtin_icons. UI thread.
void build_app_tiles_without_icons(UiPort& window, const std::vector<AppEntry>& entries);
// Gives every row that has no icon its built-in one; rows that have an icon keep it. UI thread.
void load_builtin_icons(UiPort& window);

// What a release check reports for one row.
struct ReleaseCheckRow {
  std::string installed_version;
  std::string latest_version;
  std::string message;
  std::string release_notes_url;
  AppStatus status = AppStatus::Checking;
  std::optional<std::filesystem::path> icon;
};

// The row an update is meant for: its application's id, and where that row stood when the task began.
struct RowRef {
  std::size_t index = 0;
  std::string id;
};

// UI-thread parts.
void apply_release_check(UiPort& window, const RowRef& row, const ReleaseCheckRow& report);
void apply_plugin_row(UiPort& window, const RowRef& row, const std::string& download_url,
                      const std::optional<std::filesystem::path>& icon);
void mark_row_downloading(UiPort& window, const RowRef& row);
void apply_download_progress(UiPort& window, const RowRef& row, float p);
void apply_install_progress(UiPort& window, const RowRef& row, float p);
void apply_install_done(UiPort& window, const RowRef& row, const std::string& installed_version);
void apply_install_failed(UiPort& window, const RowRef& row, const std::string& message);
void apply_no_release_info(UiPort& window, const RowRef& row);
void apply_download_saved(UiPort& window, const RowRef& row);
void apply_download_failed(UiPort& window, const RowRef& row, const std::string& message);

// Posts one of the updates above with its arguments, e.g.
//   post_row_update<apply_download_progress>(ctx.window, row, 0.5f);
// The closure owns copies of the arguments; it is dropped unrun when the window is gone.
template <auto Update, class... Args>
void post_row_update(const WeakWindow& window, RowRef row, Args... args) {
  window.post([row = std::move(row), ... a = std::move(args)](UiPort& w) { Update(w, row, a...); });
}

}  // namespace hub
