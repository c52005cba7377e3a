#pragma once
// The app list's rows: build_app_tiles makes the whole list from the catalogue; the ten row updates
// change one row each.
//
// Each row update comes in two forms: one that posts it through the weak window handle (any thread),
// and the part that runs on the UI thread against the window. The UI-thread part does nothing when no
// list has been built yet or when the row index is not below the row count; it does not check that
// the row still belongs to the application the update was made for.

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

// What a release check reports for one row.
struct ReleaseCheckRow {
  std::string installed_version;
  std::string latest_version;
  std::string message;
  std::string release_notes_url;
  AppStatus status = AppStatus::Checking;
  std::optional<std::filesystem::path> icon;
};

// UI-thread parts.
void apply_release_check(UiPort& window, std::size_t row, const ReleaseCheckRow& report);
void apply_plugin_row(UiPort& window, std::size_t row, const std::string& download_url,
                      const std::optional<std::filesystem::path>& icon);
void mark_row_downloading(UiPort& window, std::size_t row);
void apply_download_progress(UiPort& window, std::size_t row, float p);
void apply_install_progress(UiPort& window, std::size_t row, float p);
void apply_install_done(UiPort& window, std::size_t row, const std::string& installed_version);
void apply_install_failed(UiPort& window, std::size_t row, const std::string& message);
void apply_no_release_info(UiPort& window, std::size_t row);
void apply_download_saved(UiPort& window, std::size_t row);
void apply_download_failed(UiPort& window, std::size_t row, const std::string& message);

// Posting forms: hand the update to the UI thread; dropped when the window is gone.
void apply_release_check(const WeakWindow& window, std::size_t row, ReleaseCheckRow report);
void apply_plugin_row(const WeakWindow& window, std::size_t row, std::string download_url,
                      std::optional<std::filesystem::path> icon);
void mark_row_downloading(const WeakWindow& window, std::size_t row);
void apply_download_progress(const WeakWindow& window, std::size_t row, float p);
void apply_install_progress(const WeakWindow& window, std::size_t row, float p);
void apply_install_done(const WeakWindow& window, std::size_t row, std::string installed_version);
void apply_install_failed(const WeakWindow& window, std::size_t row, std::string message);
void apply_no_release_info(const WeakWindow& window, std::size_t row);
void apply_download_saved(const WeakWindow& window, std::size_t row);
void apply_download_failed(const WeakWindow& window, std::size_t row, std::string message);

}  // namespace hub
