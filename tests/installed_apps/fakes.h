#pragma once
// In-process stand-ins for the Windows registry and version API, fed with raw bytes, a temporary
// folder tree, and the set-up the detection tests share.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "installed_apps/installed.h"
#include "installed_apps/uninstall_source.h"
#include "installed_apps/version_resource.h"
#include "support/builders.h"
#include "support/temp_env.h"

namespace hub::testing {

namespace fs = std::filesystem;

// UTF-16LE bytes of a UTF-8 text, without terminator.
inline std::string utf16le(std::string_view utf8) {
  std::string bytes;
  for (char16_t u : utf8_to_utf16(utf8)) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}
inline std::string utf16le(std::u16string_view units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}
// A REG_SZ as the registry stores it: UTF-16LE with its terminating NUL.
inline RegValue sz(std::string_view utf8) {
  return RegValue{REG_TYPE_SZ, utf16le(utf8) + std::string(2, '\0')};
}

struct FakeSubkey {
  std::u16string name;
  std::map<std::u16string, RegValue> values;
  bool opens = true;
};

class FakeUninstallSource final : public UninstallSource {
 public:
  // Keys not given do not open.
  std::map<UninstallKey, std::vector<FakeSubkey>> keys;
  std::vector<std::u16string> reads;  // "subkey/value" of every value read, in order

  FakeSubkey& add(UninstallKey key, std::string_view subkey, std::map<std::u16string, RegValue> values) {
    keys[key].push_back(FakeSubkey{utf8_to_utf16(subkey), std::move(values), true});
    return keys[key].back();
  }

  std::optional<std::vector<std::u16string>> subkeys(UninstallKey key) override {
    auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    std::vector<std::u16string> names;
    for (const FakeSubkey& s : it->second) names.push_back(s.name);
    return names;
  }
  std::optional<RegValue> value(UninstallKey key, const std::u16string& subkey,
                                std::u16string_view name) override {
    reads.push_back(subkey + u"/" + std::u16string(name));
    auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    for (const FakeSubkey& s : it->second) {
      if (s.name != subkey) continue;
      if (!s.opens) return std::nullopt;
      auto v = s.values.find(std::u16string(name));
      if (v == s.values.end()) return std::nullopt;
      return v->second;
    }
    return std::nullopt;
  }
};

// Version blocks keyed by file, each a table from sub-block path to raw bytes.
class FakeVersionResource final : public VersionResource {
 public:
  std::map<fs::path, std::map<std::string, std::string>> files;
  std::vector<fs::path> loads;

  class Block final : public VersionInfoBlock {
   public:
    explicit Block(std::map<std::string, std::string> pieces) : pieces_(std::move(pieces)) {}
    std::optional<std::string> query(std::string_view sub_block) const override {
      auto it = pieces_.find(std::string(sub_block));
      if (it == pieces_.end()) return std::nullopt;
      return it->second;
    }

   private:
    std::map<std::string, std::string> pieces_;
  };

  std::unique_ptr<VersionInfoBlock> load(const fs::path& file) override {
    loads.push_back(file);
    auto it = files.find(file);
    if (it == files.end()) return nullptr;
    return std::make_unique<Block>(it->second);
  }
};

inline std::string le16(std::uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
inline std::string le32(std::uint32_t v) {
  return le16(v & 0xFFFF) + le16(v >> 16);
}

// VS_FIXEDFILEINFO (52 bytes) with the given file and product versions (a.b.c.d each).
inline std::string fixed_info(std::uint16_t fa, std::uint16_t fb, std::uint16_t fc, std::uint16_t fd,
                              std::uint16_t pa, std::uint16_t pb, std::uint16_t pc, std::uint16_t pd) {
  std::string s = le32(0xFEEF04BD) + le32(0x00010000);
  s += le32((std::uint32_t{fa} << 16) | fb) + le32((std::uint32_t{fc} << 16) | fd);
  s += le32((std::uint32_t{pa} << 16) | pb) + le32((std::uint32_t{pc} << 16) | pd);
  s += std::string(52 - s.size(), '\0');
  return s;
}

// A fresh temporary folder, removed with its contents at the end of the test, that makes files and
// folders inside itself.
class TempDir : public hub::test::TempDir {
 public:
  TempDir() : hub::test::TempDir("hub-installed-") {}

  // Creates a file (and its parent folders) with some content; returns its path.
  fs::path file(const fs::path& relative, std::string_view content = "MZ") const {
    fs::path p = path() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  fs::path dir(const fs::path& relative) const {
    fs::path p = path() / relative;
    fs::create_directories(p);
    return p;
  }
};

// Detecting the application "Demo App" through the fake registry and version source, with program
// folders (roots) under the temporary folder.
class DetectTest : public ::testing::Test {
 protected:
  std::optional<InstalledApp> detect(const AppEntry& app) {
    return detect_installed(app, reg, versions, roots);
  }
  // The executable's version resource gives a.b.c as its fixed product version.
  void give_version(const fs::path& exe, std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    versions.files[exe] = {{"\\", fixed_info(0, 0, 0, 0, a, b, c, 0)}};
  }

  TempDir tmp;
  FakeUninstallSource reg;
  FakeVersionResource versions;
  std::vector<fs::path> roots;
  const AppEntry demo = hub::test::app_entry("demo", "Demo App");
};

}  // namespace hub::testing
