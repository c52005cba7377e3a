#pragma once
// AppEntry: one catalogue application as the manifest describes it. Built only by parse_manifest.

#include <optional>
#include <string>

namespace hub {

struct AppEntry {
  std::string id;
  std::string name;
  std::optional<std::string> icon_url;
  std::optional<std::string> icon_data;
  std::optional<std::string> macos_feed;
  std::optional<std::string> windows_feed;
  std::optional<std::string> macos_bundle_name;
  std::optional<std::string> windows_display_name;
  std::optional<std::string> homepage;
  std::optional<std::string> description;
  std::optional<std::string> macos_download;
  std::optional<std::string> windows_download;
  std::optional<std::string> any_download;

  bool operator==(const AppEntry&) const = default;
};

}  // namespace hub
