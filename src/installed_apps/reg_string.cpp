/*
 * Converts between UTF-16 and UTF-8 and decodes registry string values. append_utf16 does the work
 * for both UTF-16 converters: a valid surrogate pair becomes one code point, and an unpaired
 * surrogate becomes U+FFFD or, in strict mode, stops the conversion. decode_reg_string builds
 * little-endian units from the value's bytes and passes them to the lossy converter. utf8_to_utf16
 * goes the other way through text::to_u32.
 */
#include <cstdint>

#include "installed_apps/uninstall_source.h"
#include "text/unicode.h"

namespace hub {
namespace {

bool is_high_surrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Appends the text; returns false at the first unpaired surrogate when `strict`.
bool append_utf16(std::string& out, std::u16string_view units, bool strict) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    if (is_high_surrogate(u) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      text::append_utf8(out, c);
      ++i;
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      // Stops with `out` partly filled; the strict caller then discards it.
      if (strict) return false;
      text::append_utf8(out, U'\uFFFD');
    } else {
      text::append_utf8(out, u);
    }
  }
  return true;
}

}  // namespace

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  std::string out;
  append_utf16(out, units, false);
  return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view units) {
  std::string out;
  if (!append_utf16(out, units, true)) return std::nullopt;
  return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  for (char32_t c : text::to_u32(utf8)) {
    // Code points above the BMP become a pair. Example: 0x1F600 minus 0x10000 is 0xF600, giving
    // D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::optional<std::string> decode_reg_string(const RegValue& value) {
  if (value.type != REG_TYPE_SZ && value.type != REG_TYPE_EXPAND_SZ && value.type != REG_TYPE_MULTI_SZ) {
    return std::nullopt;
  }
  std::u16string units;
  units.reserve(value.bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < value.bytes.size(); i += 2) {  // a dangling odd byte is no unit
    auto lo = static_cast<std::uint8_t>(value.bytes[i]);
    auto hi = static_cast<std::uint8_t>(value.bytes[i + 1]);
    units.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  if (value.type == REG_TYPE_MULTI_SZ) {
    for (char16_t& u : units) {
      if (u == u'\0') u = u'\n';
    }
  }
  return utf16_to_utf8_lossy(units);
}

}  // namespace hub
