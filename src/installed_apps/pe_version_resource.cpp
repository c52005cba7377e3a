// Version resources read straight from a PE file's resource section, so the same executable gives the same
// version everywhere. Follows what the Windows version API does: the RT_VERSION resource with id 1
// (language neutral, else the first language), queried block by block with keys compared ignoring ASCII case.
#include <cstdint>
#include <fstream>
#include <vector>

#include "installed_apps/version_resource.h"

namespace hub {
namespace {

// Resource type id for version information; find_id looks it up among the top-level (type) entries
// of the resource tree.
constexpr std::uint32_t RT_VERSION = 16;
constexpr std::uint32_t VS_VERSION_INFO_ID = 1;
constexpr std::uint32_t HIGH_BIT = 0x80000000u;
// A data entry declaring more bytes than this is rejected before any read, so a corrupt size
// cannot make read() allocate a huge buffer.
constexpr std::uint64_t MAX_RESOURCE_SIZE = 16u << 20;  // far above any real version resource

// Little-endian unsigned integer of `width` bytes (at most 4) at `at`; no bounds check, so callers
// must already know that at + width is within `b`. Example: bytes 34 12 with width 2 give 0x1234.
std::uint32_t le(std::string_view b, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i)
    v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])) << (8 * i);
  return v;
}

class PeFile {
 public:
  // The size is taken once, at construction; every later read is checked against it.
  explicit PeFile(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    if (!in_) return;
    in_.seekg(0, std::ios::end);
    std::streamoff end = in_.tellg();
    // tellg gives -1 when the position cannot be read, which leaves size_ at 0, so any read of one
    // or more bytes then fails.
    size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  }

  // `n` bytes at file offset `at`; none when they are not all in the file.
  std::optional<std::string> read(std::uint64_t at, std::uint64_t n) {
    // Comparing n with size_ - at, after checking at <= size_, avoids overflow in at + n. Example:
    // size 100, at 90, n 20 gives 20 > 10, so none.
    if (!in_ || at > size_ || n > size_ - at) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(n), '\0');
    in_.seekg(static_cast<std::streamoff>(at));
    if (n > 0 && !in_.read(bytes.data(), static_cast<std::streamsize>(n))) return std::nullopt;
    return bytes;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

struct Section {
  std::uint32_t virtual_address;
  std::uint32_t virtual_size;
  std::uint32_t raw_size;
  std::uint32_t raw_offset;
};

// Finds the first section whose span (the larger of virtual and raw size) holds the RVA, then maps
// it into the file. Example: section at RVA 0x2000 with raw offset 0x400 and raw size 0x200 maps
// RVA 0x2010 to offset 0x410.
std::optional<std::uint64_t> rva_to_offset(const std::vector<Section>& sections, std::uint32_t rva) {
  for (const Section& s : sections) {
    std::uint64_t span = std::max(s.virtual_size, s.raw_size);
    if (rva >= s.virtual_address && rva - s.virtual_address < span) {
      std::uint32_t delta = rva - s.virtual_address;
      // An address past the raw data but inside the virtual size exists only in memory, so there
      // are no file bytes to return.
      if (delta >= s.raw_size) return std::nullopt;  // not backed by file data
      return std::uint64_t{s.raw_offset} + delta;
    }
  }
  return std::nullopt;
}

// Both fields are raw 32-bit words. With the high bit set, `name` is a string offset and `target`
// is a subdirectory offset; otherwise they are an integer id and a data-entry offset. Offsets
// count from the start of the resource section.
struct DirEntry {
  std::uint32_t name;
  std::uint32_t target;
};

// The entries of the resource directory at `offset` within the resource section.
std::optional<std::vector<DirEntry>> read_directory(PeFile& file, std::uint64_t section_start,
                                                    std::uint32_t offset) {
  std::optional<std::string> head = file.read(section_start + offset, 16);
  if (!head) return std::nullopt;
  // The 16-byte header ends with the count of named entries and the count of id entries; together
  // they give the number of 8-byte entries that follow it.
  std::uint32_t count = le(*head, 12, 2) + le(*head, 14, 2);
  std::optional<std::string> raw = file.read(section_start + offset + 16, std::uint64_t{count} * 8);
  if (!raw) return std::nullopt;
  std::vector<DirEntry> entries;
  for (std::uint32_t i = 0; i < count; ++i) entries.push_back({le(*raw, i * 8, 4), le(*raw, i * 8 + 4, 4)});
  return entries;
}

const DirEntry* find_id(const std::vector<DirEntry>& entries, std::uint32_t id) {
  for (const DirEntry& e : entries) {
    // Named entries never match, so only integer ids are found.
    if ((e.name & HIGH_BIT) == 0 && e.name == id) return &e;
  }
  return nullptr;
}

// The raw VS_VERSIONINFO resource of the file; none when it has none or the file is not a readable PE image.
std::optional<std::string> read_version_resource(const std::filesystem::path& path) {
  PeFile file(path);
  std::optional<std::string> dos = file.read(0, 64);
  if (!dos || dos->compare(0, 2, "MZ") != 0) return std::nullopt;
  // The DOS header keeps the file offset of the PE signature at 0x3C. The 24 bytes read from there
  // are the 4-byte signature plus the 20-byte COFF header, whose section count and optional-header
  // size sit at 6 and 20.
  std::uint32_t pe_at = le(*dos, 0x3C, 4);
  std::optional<std::string> coff = file.read(std::uint64_t{pe_at}, 24);
  if (!coff || coff->compare(0, 4, std::string_view("PE\0\0", 4)) != 0) return std::nullopt;
  std::uint32_t section_count = le(*coff, 6, 2);
  std::uint32_t optional_size = le(*coff, 20, 2);
  std::optional<std::string> opt = file.read(std::uint64_t{pe_at} + 24, optional_size);
  if (!opt || optional_size < 2) return std::nullopt;
  std::uint32_t magic = le(*opt, 0, 2);
  // The optional-header magic picks the layout: PE32 (0x10B) has its data directories at 96, PE32+
  // (0x20B) at 112. Any other magic means the file is not handled.
  std::size_t dirs_at = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
  if (dirs_at == 0 || optional_size < dirs_at) return std::nullopt;
  // The directory count sits just before the directories. The resource directory is the third
  // 8-byte entry, so both the count and the header size must cover index 2, whose RVA is at
  // dirs_at + 16.
  std::uint32_t dir_count = le(*opt, dirs_at - 4, 4);
  if (dir_count <= 2 || optional_size < dirs_at + 3 * 8) return std::nullopt;
  std::uint32_t rsrc_rva = le(*opt, dirs_at + 16, 4);
  if (rsrc_rva == 0) return std::nullopt;

  std::optional<std::string> table =
      file.read(std::uint64_t{pe_at} + 24 + optional_size, section_count * 40ull);
  if (!table) return std::nullopt;
  std::vector<Section> sections;
  for (std::uint32_t i = 0; i < section_count; ++i) {
    std::size_t at = i * 40;
    sections.push_back(
        {le(*table, at + 12, 4), le(*table, at + 8, 4), le(*table, at + 16, 4), le(*table, at + 20, 4)});
  }
  std::optional<std::uint64_t> rsrc = rva_to_offset(sections, rsrc_rva);
  if (!rsrc) return std::nullopt;

  // Type, then name, then language.
  auto types = read_directory(file, *rsrc, 0);
  const DirEntry* type = types ? find_id(*types, RT_VERSION) : nullptr;
  // The type and name levels must point to subdirectories (high bit set). The language level must
  // point to a data entry (high bit clear).
  if (!type || (type->target & HIGH_BIT) == 0) return std::nullopt;
  auto names = read_directory(file, *rsrc, type->target & ~HIGH_BIT);
  const DirEntry* name = names ? find_id(*names, VS_VERSION_INFO_ID) : nullptr;
  if (!name || (name->target & HIGH_BIT) == 0) return std::nullopt;
  auto languages = read_directory(file, *rsrc, name->target & ~HIGH_BIT);
  if (!languages || languages->empty()) return std::nullopt;
  // Language 0 (neutral) is preferred; otherwise the first listed language is used.
  const DirEntry* language = find_id(*languages, 0);
  if (!language) language = &languages->front();
  if ((language->target & HIGH_BIT) != 0) return std::nullopt;

  std::optional<std::string> data_entry = file.read(*rsrc + language->target, 16);
  if (!data_entry) return std::nullopt;
  // The data entry holds an image RVA, not a resource-section offset, so it goes through
  // rva_to_offset again.
  std::uint32_t data_rva = le(*data_entry, 0, 4);
  std::uint32_t data_size = le(*data_entry, 4, 4);
  if (data_size > MAX_RESOURCE_SIZE) return std::nullopt;
  std::optional<std::uint64_t> data_at = rva_to_offset(sections, data_rva);
  if (!data_at) return std::nullopt;
  return file.read(*data_at, data_size);
}

// Rounds up to a multiple of 4, for example 7 to 8 and 8 to 8.
std::size_t align4(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

bool ascii_lower_equal(char16_t a, char16_t b) {
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  return fold(a) == fold(b);
}

// One block of a version resource: {wLength, wValueLength, wType, szKey, padding, Value, padding, Children}.
struct Block {
  std::size_t start = 0;
  std::size_t end = 0;  // start + wLength, within the resource
  std::u16string key;
  std::size_t value_start = 0;
  std::size_t value_size = 0;  // bytes
  std::size_t children_start = 0;
};

// Reads the 6-byte header and the NUL-terminated UTF-16 key, then places the value at the next
// 4-byte boundary. Example: with start 0 and a 15-unit key, the NUL is at 36 and the value starts
// at align4(38) = 40.
std::optional<Block> read_block(std::string_view data, std::size_t start, std::size_t limit) {
  if (start + 6 > limit) return std::nullopt;
  std::size_t length = le(data, start, 2);
  std::size_t value_length = le(data, start + 2, 2);
  std::uint32_t type = le(data, start + 4, 2);
  // A block is rejected unless it lies entirely within `limit`, so a child can never reach past
  // its parent's end.
  if (length < 6 || start + length > limit) return std::nullopt;
  Block b;
  b.start = start;
  b.end = start + length;
  std::size_t at = start + 6;
  for (;; at += 2) {
    if (at + 2 > b.end) return std::nullopt;  // unterminated key
    auto c = static_cast<char16_t>(le(data, at, 2));
    if (c == u'\0') break;
    b.key += c;
  }
  b.value_start = std::min(align4(at + 2), b.end);
  // For wType 1 (text) the value length counts UTF-16 units, so it is doubled into bytes. Both the
  // value start and size are clipped to the block end.
  b.value_size = std::min(type == 1 ? value_length * 2 : value_length, b.end - b.value_start);
  b.children_start = align4(b.value_start + b.value_size);
  return b;
}

class PeVersionInfo final : public VersionInfoBlock {
 public:
  explicit PeVersionInfo(std::string data) : data_(std::move(data)) {}

  // Re-parses the root block on each call. Splits the path at backslashes, skipping repeated ones,
  // and descends one child per component. A path of only backslashes returns the root's own value,
  // the fixed file information.
  std::optional<std::string> query(std::string_view sub_block) const override {
    std::optional<Block> block = read_block(data_, 0, data_.size());
    if (!block) return std::nullopt;
    std::size_t pos = 0;
    while (pos < sub_block.size()) {
      while (pos < sub_block.size() && sub_block[pos] == '\\') ++pos;
      if (pos == sub_block.size()) break;
      std::size_t next = sub_block.find('\\', pos);
      if (next == std::string_view::npos) next = sub_block.size();
      std::optional<Block> child = find_child(*block, sub_block.substr(pos, next - pos));
      if (!child) return std::nullopt;
      block = child;
      pos = next;
    }
    return data_.substr(block->value_start, block->value_size);
  }

 private:
  // Walks the siblings from children_start, each next one at the 4-byte boundary after the
  // previous block's end. The first unreadable child ends the search with none. Keys are compared
  // unit by unit, with each byte of `key` taken as one unit and only A–Z folded.
  std::optional<Block> find_child(const Block& parent, std::string_view key) const {
    for (std::size_t at = parent.children_start; at < parent.end;) {
      std::optional<Block> child = read_block(data_, at, parent.end);
      if (!child) return std::nullopt;
      if (child->key.size() == key.size()) {
        bool same = true;
        for (std::size_t i = 0; i < key.size() && same; ++i) {
          same = ascii_lower_equal(child->key[i], static_cast<unsigned char>(key[i]));
        }
        if (same) return child;
      }
      at = align4(child->end);
    }
    return std::nullopt;
  }

  std::string data_;
};

class PeVersionResource final : public VersionResource {
 public:
  std::unique_ptr<VersionInfoBlock> load(const std::filesystem::path& file) override {
    std::optional<std::string> data = read_version_resource(file);
    // An empty resource counts as none, so callers get null, not a block with nothing to query.
    if (!data || data->empty()) return nullptr;
    return std::make_unique<PeVersionInfo>(std::move(*data));
  }
};

}  // namespace

VersionResource& pe_version_resource() {
  // A function-local static, created on first call; the language guarantees that creation happens
  // once even with concurrent callers.
  static PeVersionResource resource;
  return resource;
}

}  // namespace hub
