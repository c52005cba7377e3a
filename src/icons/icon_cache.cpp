#include "icons/icon_cache.h"

#include <sodium.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <system_error>

#include "icons/builtin_icons.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/listing.h"
#include "platform/platform.h"

namespace hub {

namespace fs = std::filesystem;

namespace {

// SipHash-1-3: one compression round per block, three finalisation rounds.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, const unsigned char* data, std::size_t len) {
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
  std::uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
  std::uint64_t v3 = 0x7465646279746573ULL ^ k1;
  auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  auto sip_round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  auto load_le = [](const unsigned char* p, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i]} << (8 * i);
    return m;
  };
  const std::size_t full = len - len % 8;
  for (std::size_t i = 0; i < full; i += 8) {
    const std::uint64_t m = load_le(data + i, 8);
    v3 ^= m;
    sip_round();
    v0 ^= m;
  }
  const std::uint64_t last = load_le(data + full, len - full) | (std::uint64_t{len & 0xff} << 56);
  v3 ^= last;
  sip_round();
  v0 ^= last;
  v2 ^= 0xff;
  sip_round();
  sip_round();
  sip_round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// "Exists": the entry's metadata can be read, links followed, whatever kind of entry it is.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

// The id as a file-name part. Ids come from the remote manifest, so bytes that could make the name a
// path of its own (separators), or that no file system accepts, are written as %XX (and so is '%').
std::string file_name_part(std::string_view id) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(id.size());
  for (const char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || std::strchr("%/\\:*?\"<>|", ch) != nullptr) {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0xf];
    } else {
      out += ch;
    }
  }
  return out;
}

// The file name part (already escaped) followed by suffix, cut so that it fits into max bytes: the
// suffix, which carries the key, stays whole and the part loses its end, never in the middle of a %XX
// escape or of a UTF-8 character. Two ids that share the kept beginning and source share the file,
// which then holds the same icon for both: the key names the same source, and ids too long for a name
// are not in the built-in table, so their built-in icon is the default one.
std::string fitted_name(std::string part, std::string_view suffix, std::size_t max) {
  if (part.size() + suffix.size() > max && suffix.size() < max) {
    std::size_t cut = max - suffix.size();
    if (cut >= 1 && part[cut - 1] == '%') {
      cut -= 1;
    } else if (cut >= 2 && part[cut - 2] == '%') {
      cut -= 2;
    }
    for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xc0) == 0x80; ++i) --cut;
    part.resize(cut);
  }
  part += suffix;
  return part;
}

fs::path icon_file(const fs::path& folder, std::string_view id, std::string_view suffix, std::size_t max) {
  return folder / platform::path_from_utf8(fitted_name(file_name_part(id), suffix, max));
}

fs::path icon_file(const fs::path& folder, std::string_view id, std::string_view suffix) {
  return icon_file(folder, id, suffix, platform::longest_file_name(folder));
}

// Files are written through a temporary sibling and a rename, so that a failed or interrupted write
// never leaves a partial file that later lookups would trust: the bytes are on the disk before the
// final name points at them. The temporary name is short, whatever the final one, and does not end in
// ".png", so it is never taken for a cache file.
class FileWrites {
 public:
  // Temporary names start with the process id, asked of the system once for all the files.
  FileWrites() : prefix_("." + std::to_string(platform::current_process_id()) + "-") {}
  static constexpr std::string_view SUFFIX = ".tmp";
  FileWrites(const FileWrites&) = delete;
  FileWrites& operator=(const FileWrites&) = delete;
  ~FileWrites() {
    for (const fs::path& tmp : tmps_) remove(tmp);
  }

  // Writes bytes to a temporary sibling of path; false (and nothing left behind) when that fails.
  bool add(const fs::path& path, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    fs::path tmp =
        path.parent_path() / (prefix_ + std::to_string(counter.fetch_add(1)) + std::string(SUFFIX));
    auto out = platform::OutputFile::create(tmp, platform::FileAccess::UserDefault);
    if (!out) return false;
    bool ok = out->write(bytes).ok();
    ok = out->close().ok() && ok;
    if (!ok) {
      remove(tmp);
      return false;
    }
    paths_.push_back(path);
    tmps_.push_back(std::move(tmp));
    return true;
  }

  // Puts every added file on the disk (with one flush for all of them where the system allows), then
  // gives each its final name. Entry i of the result: whether the i-th added file is in place.
  std::vector<bool> commit() {
    std::vector<bool> done(paths_.size(), false);
    if (!platform::sync_files(tmps_)) return done;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      if (platform::rename_entry(tmps_[i], paths_[i])) {
        done[i] = true;
        tmps_[i].clear();
      }
    }
    return done;
  }

 private:
  static void remove(const fs::path& tmp) {
    if (tmp.empty()) return;
    std::error_code ec;
    fs::remove(tmp, ec);
  }

  std::string prefix_;
  std::vector<fs::path> paths_;
  std::vector<fs::path> tmps_;  // an entry is empty once its file has its final name
};

bool write_file(const fs::path& path, std::string_view bytes) {
  FileWrites writes;
  return writes.add(path, bytes) && writes.commit().front();
}

// Standard base64 (RFC 4648 alphabet, padding required, no whitespace). None when it does not decode
// or would decode to more than max_bytes; text too long for that is refused before decoding.
std::optional<std::string> decode_base64(std::string_view text, std::size_t max_bytes) {
  static const bool ready = sodium_init() >= 0;
  if (!ready) return std::nullopt;
  const std::size_t at_least = text.size() / 4 * 3 >= 2 ? text.size() / 4 * 3 - 2 : 0;
  if (at_least > max_bytes) return std::nullopt;
  std::string bin(text.size() / 4 * 3 + 3, '\0');
  std::size_t n = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), text.data(), text.size(),
                        nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  if (n > max_bytes) return std::nullopt;
  bin.resize(n);
  return bin;
}

fs::path cache_file(const fs::path& folder, std::string_view id, std::string_view source) {
  return icon_file(folder, id, "-" + icon_cache_key(source) + ".png");
}

}  // namespace

std::string icon_cache_key(std::string_view text) {
  std::string input(text);
  input += '\xff';
  const std::uint64_t h = siphash13(0, 0, reinterpret_cast<const unsigned char*>(input.data()), input.size());
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(i)] = HEX[(h >> (60 - 4 * i)) & 0xf];
  return out;
}

std::optional<std::uint32_t> icon_temporary_process(std::string_view name) {
  constexpr std::string_view suffix = FileWrites::SUFFIX;
  if (name.size() < 1 + suffix.size() || name.front() != '.' || !name.ends_with(suffix)) return std::nullopt;
  const std::string_view middle = name.substr(1, name.size() - 1 - suffix.size());
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 9 || dash + 1 == middle.size())
    return std::nullopt;
  std::uint32_t pid = 0;
  for (const char c : middle.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + static_cast<std::uint32_t>(c - '0');
  }
  for (const char c : middle.substr(dash + 1))
    if (c < '0' || c > '9') return std::nullopt;
  return pid;
}

std::optional<fs::path> icon_cache_dir() {
  const std::optional<fs::path> base = platform::local_app_data();
  if (!base) return std::nullopt;
  fs::path dir = *base / "BrindlecotHub" / "icons";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

std::optional<fs::path> builtin_icon_path(std::string_view id) {
  return builtin_icon_paths(std::span<const std::string_view>(&id, 1)).front();
}

std::vector<std::optional<fs::path>> builtin_icon_paths(std::span<const std::string_view> ids) {
  std::vector<std::optional<fs::path>> paths(ids.size());
  const std::optional<fs::path> folder = icon_cache_dir();
  if (!folder) return paths;
  const std::size_t max = platform::longest_file_name(*folder);
  FileWrites writes;
  // Each missing file is written once, also when ids repeat (or two ids are cut to one name): its
  // place among the writes, by name.
  std::map<fs::path, std::size_t> added;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    fs::path path = icon_file(*folder, ids[i], ".bundled.png", max);
    if (added.contains(path) || entry_exists(path)) {
      paths[i] = std::move(path);
      continue;
    }
    const std::span<const unsigned char> png = builtin_icon_png(ids[i]);
    if (!writes.add(path, {reinterpret_cast<const char*>(png.data()), png.size()})) continue;
    added.emplace(path, added.size());
    paths[i] = std::move(path);
  }
  const std::vector<bool> done = writes.commit();
  for (auto& p : paths) {
    if (!p) continue;
    const auto it = added.find(*p);
    if (it != added.end() && !done[it->second]) p.reset();
  }
  return paths;
}

asio::awaitable<std::optional<fs::path>> fetch_icon(const http::Client& client, const AppEntry& entry,
                                                    IconFetchLimits limits) {
  const std::optional<fs::path> folder = icon_cache_dir();
  if (!folder) co_return std::nullopt;

  if (entry.icon_data) {
    fs::path path = cache_file(*folder, entry.id, *entry.icon_data);
    if (entry_exists(path)) co_return path;
    const std::optional<std::string> decoded = decode_base64(*entry.icon_data, limits.max_bytes);
    if (decoded && !decoded->empty()) {
      const std::optional<std::string> kept = normalize_icon(*decoded);
      if (kept && write_file(path, *kept)) co_return path;
    }
  }

  if (entry.icon_url) {
    fs::path path = cache_file(*folder, entry.id, *entry.icon_url);
    if (entry_exists(path)) co_return path;
    std::string url = *entry.icon_url;
    Result<std::string> body = co_await client.get_bytes(std::move(url), limits.timeout, limits.max_bytes);
    if (body.ok()) {
      const std::optional<std::string> kept = normalize_icon(body.value());
      if (kept && write_file(path, *kept)) co_return path;
    }
  }

  co_return builtin_icon_path(entry.id);
}

}  // namespace hub
