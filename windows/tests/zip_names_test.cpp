// Zip entry names as the tools that write zips store them: flagged UTF-8, unflagged in the OEM code
// page (Windows' own tools and most older ones), and unflagged with Info-ZIP's Unicode path field beside
// a name in the OEM code page or in UTF-8. Each way expands to the same names.
#include <windows.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer/zip_expand.h"
#include "platform/environment.h"
#include "win_test_support.h"

namespace hub {
namespace {

namespace fs = std::filesystem;

// The UTF-8 text in the OEM code page; none when the code page lacks one of its characters, or, with
// `lossy`, those characters as '_' (what a tool writes there beside the Unicode path field).
std::optional<std::string> to_oem(const std::string& utf8, bool lossy = false) {
  const std::wstring wide = platform::win32::widen(utf8);
  BOOL defaulted = FALSE;
  const int n = ::WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                      static_cast<int>(wide.size()), nullptr, 0, "_", &defaulted);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                        out.data(), n, "_", &defaulted);
  if (defaulted && !lossy) return std::nullopt;
  return out;
}

std::uint32_t crc_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

struct RawEntry {
  std::string name;  // the name field's bytes
  bool utf8_flag = false;
  std::optional<std::string> unicode_path;  // Info-ZIP's Unicode path field (0x7075), UTF-8
  std::string data;
};

// A zip of stored entries made on MS-DOS (as Windows' tools mark them), written byte by byte.
std::string make_raw_zip(const std::vector<RawEntry>& entries) {
  std::string zip, directory;
  for (const RawEntry& e : entries) {
    std::string extra;
    if (e.unicode_path) {
      put16(extra, 0x7075);
      put16(extra, static_cast<unsigned>(5 + e.unicode_path->size()));
      extra += '\x01';
      put32(extra, crc_of(e.name));
      extra += *e.unicode_path;
    }
    const unsigned flags = e.utf8_flag ? 1u << 11 : 0u;
    const std::uint32_t crc = crc_of(e.data), size = static_cast<std::uint32_t>(e.data.size());
    const std::uint32_t offset = static_cast<std::uint32_t>(zip.size());
    auto common = [&](std::string& out) {
      put16(out, flags);
      put16(out, 0);     // stored
      put16(out, 0);     // time
      put16(out, 0x21);  // 1980-01-01
      put32(out, crc);
      put32(out, size);
      put32(out, size);
      put16(out, static_cast<unsigned>(e.name.size()));
      put16(out, static_cast<unsigned>(extra.size()));
    };
    put32(zip, 0x04034b50);
    put16(zip, 20);  // needed: 2.0, on MS-DOS
    common(zip);
    zip += e.name + extra + e.data;

    put32(directory, 0x02014b50);
    put16(directory, 20);  // made by: 2.0 on MS-DOS
    put16(directory, 20);
    common(directory);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += e.name + extra;
  }
  const std::uint32_t directory_at = static_cast<std::uint32_t>(zip.size());
  zip += directory;
  put32(zip, 0x06054b50);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, static_cast<unsigned>(entries.size()));
  put16(zip, static_cast<unsigned>(entries.size()));
  put32(zip, static_cast<std::uint32_t>(directory.size()));
  put32(zip, directory_at);
  put16(zip, 0);
  return zip;
}

// Every file below root, as UTF-8 paths with '/', with its content.
std::set<std::pair<std::string, std::string>> tree(const fs::path& root) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& f : fs::recursive_directory_iterator(root)) {
    if (!f.is_regular_file()) continue;
    std::string rel = test::utf8(fs::relative(f.path(), root).generic_wstring());
    out.emplace(rel, test::read_file(f.path()));
  }
  return out;
}

TEST(ZipEntryNames, EveryWayOfStoringANameExpandsToTheSameName) {
  // Names the OEM code page holds (Wine's is 437), with Windows' separator, and one it holds nothing of,
  // which only the UTF-8 ways and the Unicode path field can carry.
  const std::vector<std::string> oem_names = {"Caf\u00e9 Zo\u00eb Anvil.exe", "docs\\\u00e9t\u00e9.txt",
                                              "\u00dcber/na\u00efve.txt"};
  const std::string beyond_oem = "\u8aac\u660e \u0416\u0443\u0440\u043d\u0430\u043b.txt";
  for (const std::string& n : oem_names) {
    if (!to_oem(n)) GTEST_SKIP() << "the OEM code page " << ::GetOEMCP() << " lacks a letter of " << n;
  }
  std::set<std::pair<std::string, std::string>> expected;
  std::vector<std::string> all = oem_names;
  all.push_back(beyond_oem);
  for (const std::string& n : all) {
    std::string path = n;
    for (char& c : path)
      if (c == '\\') c = '/';
    expected.emplace(path, "data of " + n);
  }

  struct Way {
    const char* name;
    bool utf8_flag;
    bool name_in_oem;         // else the name field holds UTF-8
    bool unicode_path;        // Info-ZIP's Unicode path field beside it
    bool carries_beyond_oem;  // can hold a name the OEM code page lacks
  } ways[] = {
      {"flagged UTF-8", true, false, false, true},
      {"the OEM code page", false, true, false, false},
      {"the OEM code page with the Unicode path field", false, true, true, true},
      {"unflagged UTF-8 with the Unicode path field", false, false, true, true},
  };
  test::TempDir base("hub-zip-names-");
  int i = 0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    std::vector<RawEntry> entries;
    auto expected_here = expected;
    for (const std::string& n : all) {
      const bool beyond = n == beyond_oem;
      if (beyond && !way.carries_beyond_oem) {
        expected_here.erase({n, "data of " + n});
        continue;
      }
      RawEntry e;
      e.name = way.name_in_oem ? *to_oem(n, true) : n;
      e.utf8_flag = way.utf8_flag;
      if (way.unicode_path) e.unicode_path = n;
      e.data = "data of " + n;
      entries.push_back(e);
    }
    const fs::path zip = base.path() / ("way" + std::to_string(i) + ".zip");
    const fs::path target = base.path() / ("App" + std::to_string(i++));
    std::ofstream(zip, std::ios::binary) << make_raw_zip(entries);
    const Result<void> expanded = expand_zip(zip, target);
    ASSERT_TRUE(expanded.ok()) << expanded.error();
    EXPECT_EQ(tree(target), expected_here);
  }
}

}  // namespace
}  // namespace hub
