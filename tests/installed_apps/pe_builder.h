#pragma once
// Builds small PE images with a version resource, laid out as the PE/COFF format and the VS_VERSIONINFO
// structures define them, for the PE version reader's tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fakes.h"

namespace hub::testing {

inline void pad4(std::string& s) {
  while (s.size() % 4 != 0) s += '\0';
}

// One version block: wLength, wValueLength, wType, szKey, padding, Value, padding, Children.
inline std::string version_block(std::string_view key, std::uint16_t type, const std::string& value,
                                 std::uint16_t value_length, const std::vector<std::string>& children = {}) {
  std::string b = le16(0) + le16(value_length) + le16(type) + utf16le(key) + std::string(2, '\0');
  pad4(b);
  b += value;
  for (const std::string& child : children) {
    pad4(b);
    b += child;
  }
  std::string length = le16(static_cast<std::uint16_t>(b.size()));
  b[0] = length[0];
  b[1] = length[1];
  return b;
}

inline std::string string_value(std::string_view key, std::string_view text) {
  std::string value = utf16le(text) + std::string(2, '\0');
  return version_block(key, 1, value, static_cast<std::uint16_t>(value.size() / 2));
}

inline std::string string_table(std::string_view key,
                                const std::vector<std::pair<std::string, std::string>>& strings) {
  std::vector<std::string> children;
  for (const auto& [k, v] : strings) children.push_back(string_value(k, v));
  return version_block(key, 1, "", 0, children);
}

inline std::string string_file_info(const std::vector<std::string>& tables) {
  return version_block("StringFileInfo", 1, "", 0, tables);
}

inline std::string var_file_info(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& translations) {
  std::string value;
  for (const auto& [lang, cp] : translations) value += le16(lang) + le16(cp);
  return version_block("VarFileInfo", 1, "", 0,
                       {version_block("Translation", 0, value, static_cast<std::uint16_t>(value.size()))});
}

// VS_VERSIONINFO with the fixed information of product version a.b.c.d.
inline std::string version_info(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                                const std::vector<std::string>& children = {}) {
  return version_block("VS_VERSION_INFO", 0, fixed_info(a, b, c, d, a, b, c, d), 52, children);
}

struct PeOptions {
  bool pe32_plus = true;
  std::uint32_t type_id = 16;  // RT_VERSION
  std::uint32_t name_id = 1;   // VS_VERSION_INFO
  // The language entries, each with its own resource data, in directory order.
  std::vector<std::pair<std::uint16_t, std::string>> languages;
};

// A PE image with a code section and a resource section holding one resource of each given language.
inline std::string pe_image(const PeOptions& o) {
  constexpr std::uint32_t rsrc_rva = 0x2000, rsrc_raw = 0x600;
  // Resource section: type directory, name directory, language directory, data entries, data.
  auto dir = [](std::uint32_t ids) { return le32(0) + le32(0) + le16(4) + le16(0) + le16(0) + le16(ids); };
  std::string rsrc = dir(1) + le32(o.type_id) + le32(0x80000000u | 0x18);
  rsrc += dir(1) + le32(o.name_id) + le32(0x80000000u | 0x30);
  const auto n = static_cast<std::uint32_t>(o.languages.size());
  rsrc += dir(n);
  const std::uint32_t entries_at = 0x40 + 8 * n;
  for (std::uint32_t i = 0; i < n; ++i) rsrc += le32(o.languages[i].first) + le32(entries_at + 16 * i);
  rsrc.resize(entries_at, '\0');
  std::string data;
  const std::uint32_t data_at = entries_at + 16 * n;
  for (const auto& [lang, blob] : o.languages) {
    pad4(data);
    rsrc += le32(rsrc_rva + data_at + static_cast<std::uint32_t>(data.size())) +
            le32(static_cast<std::uint32_t>(blob.size())) + le32(0) + le32(0);
    data += blob;
  }
  rsrc += data;
  const auto rsrc_size = static_cast<std::uint32_t>(rsrc.size());
  const std::uint32_t rsrc_raw_size = (rsrc_size + 0x1FF) & ~0x1FFu;

  std::string f(0x40, '\0');
  f[0] = 'M';
  f[1] = 'Z';
  f.replace(0x3C, 4, le32(0x40));
  const std::uint16_t optional_size = o.pe32_plus ? 240 : 224;
  f += std::string("PE\0\0", 4) + le16(o.pe32_plus ? 0x8664 : 0x14C) + le16(2) + le32(0) + le32(0) + le32(0) +
       le16(optional_size) + le16(0x0102);
  std::string opt(optional_size, '\0');
  opt.replace(0, 2, le16(o.pe32_plus ? 0x20B : 0x10B));
  const std::size_t dirs_at = o.pe32_plus ? 112 : 96;
  opt.replace(dirs_at - 4, 4, le32(16));
  opt.replace(dirs_at + 16, 8, le32(rsrc_rva) + le32(rsrc_size));
  f += opt;
  auto section = [](const char* name, std::uint32_t vsize, std::uint32_t va, std::uint32_t raw_size,
                    std::uint32_t raw_ptr) {
    std::string s(name);
    s.resize(8, '\0');
    s += le32(vsize) + le32(va) + le32(raw_size) + le32(raw_ptr) + std::string(16, '\0');
    return s;
  };
  f += section(".text", 0x100, 0x1000, 0x200, 0x400);
  f += section(".rsrc", rsrc_size, rsrc_rva, rsrc_raw_size, rsrc_raw);
  f.resize(0x400, '\0');
  f += std::string(0x200, '\xCC');
  f += rsrc;
  f.resize(rsrc_raw + rsrc_raw_size, '\0');
  return f;
}

// A typical executable's version resource: US English, Unicode, with both version strings.
inline std::string typical_version_info(std::string_view product_version, std::string_view file_version,
                                        std::uint16_t a, std::uint16_t b, std::uint16_t c) {
  return version_info(
      a, b, c, 0,
      {string_file_info({string_table("040904b0", {{"CompanyName", "Brindlecot"},
                                                   {"FileVersion", std::string(file_version)},
                                                   {"ProductVersion", std::string(product_version)}})}),
       var_file_info({{0x0409, 0x04B0}})});
}

}  // namespace hub::testing
