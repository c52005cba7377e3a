#pragma once
// Rows as a refresh lists them, for the UI benchmarks: every status in turn, with versions, links and
// progress. variant shifts the statuses, progress and latest versions, so that lists built with two
// variants differ in every row.

#include <string>
#include <vector>

#include "catalogue/app_tiles.h"

namespace hub::bench {

inline std::vector<AppTile> bench_rows(int n, int variant) {
  std::vector<AppTile> out;
  for (int i = 0; i < n; ++i) {
    AppTile t;
    t.id = "app" + std::to_string(i);
    t.name = "Application " + std::to_string(i);
    t.description = "What application " + std::to_string(i) + " does.";
    t.homepage = i % 2 ? "https://example.com/" + t.id : "";
    t.release_notes_url = i % 3 ? "https://example.com/" + t.id + "/notes" : "";
    t.installed_version = "1." + std::to_string(i);
    t.latest_version = "1." + std::to_string(i + variant);
    t.status = (i + variant) % 10;
    t.progress = 0.25f * static_cast<float>((i + variant) % 4);
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace hub::bench
