#include "manifest/manifest_tables.h"

#include "text/unicode.h"

namespace hub {

bool matches_platform(std::span<const std::string_view> words, std::string_view value) noexcept {
  for (std::string_view w : words) {
    if (text::ascii_iequals(w, value)) return true;
  }
  return false;
}

const InstallNames* find_install_names(std::string_view app_id) noexcept {
  for (const InstallNames& n : INSTALL_NAMES_BY_APP_ID) {
    if (n.app_id == app_id) return &n;
  }
  return nullptr;
}

std::optional<std::string_view> find_default_description(std::string_view app_id) noexcept {
  for (const DefaultDescription& d : DEFAULT_DESCRIPTIONS_BY_APP_ID) {
    if (d.app_id == app_id) return d.text;
  }
  return std::nullopt;
}

}  // namespace hub
