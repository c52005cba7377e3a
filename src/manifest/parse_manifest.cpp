#include "manifest/parse_manifest.h"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "manifest/manifest_doc.h"
#include "manifest/manifest_tables.h"
#include "text/unicode.h"

namespace hub {
namespace {

// Every White_Space character removed; bytes that are not valid UTF-8 are kept as they are.
std::string without_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const auto c = text::decode_one(s, i);
    if (c && text::is_white_space(*c)) continue;
    out.append(s.substr(start, i - start));
  }
  return out;
}

template <class Node>
std::optional<std::string> first_url(const std::vector<Node>& nodes, std::span<const std::string_view> words) {
  for (const Node& n : nodes) {
    if (matches_platform(words, n.platform)) return n.url;
  }
  return std::nullopt;
}

AppEntry to_entry(AppNode& app) {
  AppEntry e;
  e.id = std::move(app.id);
  e.name = std::move(app.name);

  if (app.icon) {
    e.icon_url = std::move(app.icon->src);
    if (app.icon->text) {
      std::string data = without_white_space(*app.icon->text);
      if (!data.empty()) e.icon_data = std::move(data);
    }
  }

  e.macos_feed = first_url(app.feed, MACOS_PLATFORM_WORDS);
  e.windows_feed = first_url(app.feed, WINDOWS_PLATFORM_WORDS);

  if (const InstallNames* names = find_install_names(e.id)) {
    e.windows_display_name = std::string(names->windows_display_name);
    e.macos_bundle_name = std::string(names->macos_bundle_name);
  } else {
    e.windows_display_name = e.name;
    e.macos_bundle_name = e.name + ".app";
  }

  // The attribute, when present, is the only candidate, even when blank.
  const std::optional<std::string>& homepage = app.homepage ? app.homepage : app.website;
  if (homepage && !text::is_blank(*homepage)) e.homepage = *homepage;

  // The element, when present, is the only candidate, even when empty.
  const std::optional<std::string>& description = app.description ? app.description : app.description_attr;
  std::string collapsed = description ? text::collapse_ws(*description) : std::string();
  if (!collapsed.empty()) {
    e.description = std::move(collapsed);
  } else if (auto fallback = find_default_description(e.id)) {
    e.description = std::string(*fallback);
  }

  e.macos_download = first_url(app.download, MACOS_PLATFORM_WORDS);
  e.windows_download = first_url(app.download, WINDOWS_PLATFORM_WORDS);
  e.any_download = first_url(app.download, ANY_PLATFORM_WORDS);
  return e;
}

}  // namespace

Result<std::vector<AppEntry>> parse_manifest(std::string_view text) {
  auto doc = read_manifest_doc(text);
  if (!doc) return make_error(doc.error());
  std::vector<AppEntry> entries;
  entries.reserve(doc->app.size());
  for (AppNode& app : doc->app) entries.push_back(to_entry(app));
  return entries;
}

}  // namespace hub
