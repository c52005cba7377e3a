#pragma once
// Builders of the records tests fill in by hand: an AppEntry with its id and name, and AppTile rows as
// the app list shows them. Only the named fields are set; the rest keep their defaults.

#include <string>
#include <vector>

#include "manifest/app_entry.h"
#include "ui_port/ui_port.h"

namespace hub::test {

inline AppEntry app_entry(std::string id, std::string name) {
  AppEntry e;
  e.id = std::move(id);
  e.name = std::move(name);
  return e;
}

inline AppTile app_tile(std::string id, std::string name, AppStatus status = AppStatus::Checking,
                        std::string description = {}) {
  AppTile t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.description = std::move(description);
  t.status = static_cast<std::int32_t>(status);
  return t;
}

// n rows with the ids "app0", "app1", ... and the names "App 0", "App 1", ...
inline std::vector<AppTile> app_tiles(int n, AppStatus status = AppStatus::Checking) {
  std::vector<AppTile> rows;
  for (int i = 0; i < n; ++i) {
    rows.push_back(app_tile("app" + std::to_string(i), "App " + std::to_string(i), status));
  }
  return rows;
}

}  // namespace hub::test
