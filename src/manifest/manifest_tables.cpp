#include "manifest/manifest_tables.h"

namespace hub {

namespace {

constexpr char fold(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool matches_platform(std::span<const std::string_view> words, std::string_view value) noexcept {
  // The value folded once; one longer than this buffer is longer than any platform word.
  char folded[16];
  if (value.size() > sizeof folded) {
    for (std::string_view w : words) {
      if (w.size() != value.size()) continue;
      std::size_t i = 0;
      while (i < w.size() && fold(w[i]) == fold(value[i])) ++i;
      if (i == w.size()) return true;
    }
    return false;
  }
  for (std::size_t i = 0; i < value.size(); ++i) folded[i] = fold(value[i]);
  for (std::string_view w : words) {
    if (w.size() != value.size()) continue;
    std::size_t i = 0;
    while (i < w.size() && fold(w[i]) == folded[i]) ++i;
    if (i == w.size()) return true;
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
