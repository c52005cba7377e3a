#include "manifest/manifest_tables.h"

#include <cstring>

namespace hub {

namespace {

constexpr char fold(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the folded value (of `size` bytes) is one of the lower-case words.
bool folded_in(std::span<const std::string_view> words, const char* folded, std::size_t size) noexcept {
  for (std::string_view w : words) {
    if (w.size() == size && std::memcmp(w.data(), folded, size) == 0) return true;
  }
  return false;
}

// The value with A-Z folded to a-z into `out`; false when it is longer than any platform word.
bool fold_platform(std::string_view value, char (&out)[16]) noexcept {
  if (value.size() > sizeof out) return false;
  for (std::size_t i = 0; i < value.size(); ++i) out[i] = fold(value[i]);
  return true;
}

}  // namespace

bool matches_platform(std::span<const std::string_view> words, std::string_view value) noexcept {
  char folded[16];
  return fold_platform(value, folded) && folded_in(words, folded, value.size());
}

unsigned platform_bits(std::string_view value) noexcept {
  char folded[16];
  if (!fold_platform(value, folded)) return 0;
  return (folded_in(MACOS_PLATFORM_WORDS, folded, value.size()) ? PLATFORM_MACOS : 0u) |
         (folded_in(WINDOWS_PLATFORM_WORDS, folded, value.size()) ? PLATFORM_WINDOWS : 0u) |
         (folded_in(ANY_PLATFORM_WORDS, folded, value.size()) ? PLATFORM_ANY : 0u);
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
