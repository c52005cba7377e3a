/*
 * Finds whether a catalogue app is installed on Windows, and where its executable is and what
 * version it has. detect_installed first walks the uninstall registry keys through UninstallSource
 * and matches each DisplayName against the app's windows_display_name, or its name when there is
 * none. The first match decides the result. Its executable comes from DisplayIcon or
 * InstallLocation, and its version from DisplayVersion or the executable's version resource.
 * Without a match, folders named after the app under the program roots are searched for an .exe
 * whose stem has the app's name_key. The one-argument overload supplies the system's uninstall
 * source, version resource and program roots.
 */
#include "installed_apps/installed.h"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "platform/environment.h"
#include "platform/listing.h"
#include "platform/platform.h"
#include "text/unicode.h"

namespace hub {
namespace fs = std::filesystem;

namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Removes any run of leading v or V, so "vV2.1" becomes "2.1".
std::string_view strip_leading_v(std::string_view s) {
  while (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
  return s;
}

// Little-endian unsigned value of width bytes (at most 4) starting at offset; the caller must make
// sure offset + width fits in bytes. For example, bytes 09 04 give 0x0409.
std::uint32_t read_le(std::string_view bytes, std::size_t offset, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) {
    v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[offset + i])) << (8 * i);
  }
  return v;
}

void append_number(std::string& out, std::uint32_t n) {
  // Sixteen chars hold any 32-bit decimal (at most 10 digits), so to_chars cannot run out of room.
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// Always exactly four lowercase digits from the low 16 bits: 0x409 gives "0409".
void append_hex4(std::string& out, std::uint32_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(n >> shift) & 0xF];
}

bool is_existing_regular_file(const fs::path& p) {
  return platform::followed_type(p) == platform::EntryType::File;  // links followed
}

// The entry's kind with a link followed.
std::optional<platform::EntryType> followed(const platform::FolderEntry& e) {
  // Only a link costs another lookup; other kinds come straight from the listing.
  if (e.type != platform::EntryType::Link) return e.type;
  return platform::followed_type(e.path);
}

// A registry string value of the subkey; none when missing, unreadable or not a string type.
std::optional<std::string> read_string(UninstallSource& source, UninstallKey key,
                                       const std::u16string& subkey, std::u16string_view name) {
  std::optional<RegValue> value = source.value(key, subkey, name);
  if (!value) return std::nullopt;
  return decode_reg_string(*value);
}

// As read_string, and blank values count as missing.
std::optional<std::string> read_present_string(UninstallSource& source, UninstallKey key,
                                               const std::u16string& subkey, std::u16string_view name) {
  std::optional<std::string> s = read_string(source, key, subkey, name);
  if (s && text::is_blank(*s)) return std::nullopt;
  return s;
}

// The executable comes from DisplayIcon when that path passes every check, otherwise from
// searching InstallLocation. The result may end up with neither an executable nor a version.
InstalledApp from_uninstall_entry(const AppEntry& app, UninstallSource& source, VersionResource& versions,
                                  UninstallKey key, const std::u16string& subkey) {
  std::optional<std::string> display_version = read_present_string(source, key, subkey, u"DisplayVersion");
  std::optional<std::string> install_location = read_present_string(source, key, subkey, u"InstallLocation");
  std::optional<std::string> display_icon = read_present_string(source, key, subkey, u"DisplayIcon");

  // Only an absolute path names the executable or its folder: a relative one would be looked up in the
  // working folder, whatever that holds, and counts as absent.
  InstalledApp result;
  if (display_icon) {
    std::string icon = display_icon_path(*display_icon);
    if (!icon.empty()) {
      fs::path p = platform::path_from_utf8(icon);
      if (p.is_absolute() && is_existing_regular_file(p) && is_app_exe(p, app.name))
        result.exe_path = std::move(p);
    }
  }
  if (!result.exe_path && install_location) {
    const fs::path location = platform::path_from_utf8(*install_location);
    if (location.is_absolute()) result.exe_path = find_app_exe(location, app.name);
  }
  if (display_version) result.version = normalize_version(*display_version);
  // The executable's version resource is consulted only when DisplayVersion is absent, blank or
  // all zeros.
  if (!result.version && result.exe_path) result.version = exe_version(*result.exe_path, versions);
  return result;
}

// The first matching subkey, in UNINSTALL_KEYS order, ends the search even if it yields no
// executable. Its non-empty optional then keeps detect_installed from trying program folders.
std::optional<InstalledApp> from_uninstall_entries(const AppEntry& app, UninstallSource& source,
                                                   VersionResource& versions) {
  const std::string& match_name = app.windows_display_name ? *app.windows_display_name : app.name;
  for (UninstallKey key : UNINSTALL_KEYS) {
    std::optional<std::vector<std::u16string>> subkeys = source.subkeys(key);
    if (!subkeys) continue;
    for (const std::u16string& subkey : *subkeys) {
      if (!utf16_to_utf8(subkey)) continue;  // not valid UTF-16
      std::optional<std::string> display_name = read_string(source, key, subkey, u"DisplayName");
      if (!display_name || !display_name_matches(*display_name, match_name)) continue;
      return from_uninstall_entry(app, source, versions, key, subkey);
    }
  }
  return std::nullopt;
}

// A folder name from the catalogue is joined under a program root only when it is one plain path component:
// a separator, a root or drive, "." or ".." would point the search (and the launch of what it finds)
// outside the root.
bool is_plain_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  fs::path p = platform::path_from_utf8(name);
  // With Windows paths, "C:x" has a root name and "a\\b" a parent path, so both are refused here.
  return !p.has_root_path() && !p.has_parent_path();
}

std::optional<InstalledApp> from_program_folders(const AppEntry& app, VersionResource& versions,
                                                 const std::vector<fs::path>& roots) {
  // The first candidate folder holding a matching executable wins; its version may still be none.
  std::vector<fs::path> candidates = program_folder_candidates(app, roots);
  for (const fs::path& candidate : candidates) {
    if (std::optional<fs::path> hit = find_app_exe(candidate, app.name)) {
      std::optional<std::string> version = exe_version(*hit, versions);
      return InstalledApp{std::move(hit), std::move(version)};
    }
  }
  return std::nullopt;
}

std::optional<fs::path> env_path(const char* name) {
  const std::optional<std::string> value = platform::env_value(name);
  if (!value) return std::nullopt;
  // An empty or relative value counts as unset: it would make the search relative to the working
  // folder.
  fs::path path = platform::path_from_utf8(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

// Up to three names are tried: the app name, a non-empty windows_display_name, and the name
// without spaces. Each is tried under each root, with roots as the outer loop, so root order comes
// first. Equal paths are kept once: for "Foo", the spaceless name gives the same path again. A
// name of only spaces becomes empty and is skipped.
std::vector<fs::path> program_folder_candidates(const AppEntry& app, const std::vector<fs::path>& roots) {
  std::vector<std::string> names;
  names.push_back(app.name);
  if (app.windows_display_name && !app.windows_display_name->empty())
    names.push_back(*app.windows_display_name);
  std::string without_spaces;
  for (char c : app.name) {
    if (c != ' ') without_spaces += c;
  }
  names.push_back(std::move(without_spaces));

  std::vector<fs::path> candidates;
  for (const fs::path& root : roots) {
    for (const std::string& name : names) {
      if (!is_plain_folder_name(name)) continue;
      fs::path candidate = root / platform::path_from_utf8(name);
      bool listed = false;
      for (const fs::path& c : candidates) listed = listed || c == candidate;
      if (!listed) candidates.push_back(std::move(candidate));
    }
  }
  return candidates;
}

std::optional<InstalledApp> detect_installed(const AppEntry& app, UninstallSource& uninstall,
                                             VersionResource& versions, const std::vector<fs::path>& roots) {
  if (std::optional<InstalledApp> found = from_uninstall_entries(app, uninstall, versions)) return found;
  return from_program_folders(app, versions, roots);
}

std::optional<InstalledApp> detect_installed(const AppEntry& app) {
  return detect_installed(app, system_uninstall_source(), system_version_resource(), program_roots());
}

std::vector<fs::path> program_roots() {
  std::vector<fs::path> roots;
  // The order here is the search order; unset or non-absolute values add no root.
  for (const char* name : {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"}) {
    if (std::optional<fs::path> root = env_path(name)) roots.push_back(std::move(*root));
  }
  std::optional<fs::path> local = env_path("LOCALAPPDATA");
  // The platform's local app data folder stands in when LOCALAPPDATA is unset or relative.
  if (!local) local = platform::local_app_data();
  if (local) roots.push_back(*local / "Programs");
  return roots;
}

// Keeps ASCII letters, lowered, and digits, and drops every other byte, including non-ASCII ones.
// "Visual Studio Code-2" gives "visualstudiocode2", the same key as "visualstudiocode2".
std::string name_key(std::string_view text) {
  std::string key;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || is_ascii_digit(c)) {
      key += c;
    }
  }
  return key;
}

bool is_app_exe(const fs::path& path, std::string_view app_name) {
  std::optional<std::string> name = platform::path_utf8_exact(path.filename());
  if (!name) return false;  // not valid Unicode (any invalid part lies in the stem)
  const std::string file_name = std::move(*name);
  std::size_t dot = file_name.rfind('.');
  // A leading dot as the only dot, as in ".exe", leaves no stem and is refused.
  if (dot == std::string::npos || dot == 0 || file_name == "..") return false;
  std::string_view stem = std::string_view(file_name).substr(0, dot);
  std::string_view extension = std::string_view(file_name).substr(dot + 1);
  // The extension is compared ignoring ASCII case, so "My-App.EXE" matches the app "My App".
  if (!text::ascii_iequals(extension, "exe")) return false;
  return name_key(stem) == name_key(app_name);
}

// The search goes one level deep: the folder itself, then each immediate subfolder, including
// links to folders, in listing order. The first match is returned, built from the caller's folder
// so that its spelling is kept.
std::optional<fs::path> find_app_exe(const fs::path& folder, std::string_view app_name) {
  // Each folder to search: as listed (which every call takes as it is), and as the caller's folder
  // names it, the form the found executable is given in (for the launch and the log).
  struct Folder {
    fs::path listed;
    fs::path named;
  };
  std::vector<Folder> folders{{folder, folder}};
  if (auto entries = platform::list_folder(folder)) {
    for (const platform::FolderEntry& e : *entries) {
      if (followed(e) == platform::EntryType::Directory)
        folders.push_back({e.path, folder / e.path.filename()});
    }
  }
  for (const Folder& f : folders) {
    auto entries = platform::list_folder(f.listed);
    if (!entries) continue;
    for (const platform::FolderEntry& e : *entries) {
      if (!is_app_exe(e.path, app_name)) continue;
      // The entry must resolve to a regular file, so a folder named "app.exe" is passed over.
      if (followed(e) == platform::EntryType::File) return f.named / e.path.filename();
    }
  }
  return std::nullopt;
}

// The string table for the first translation is tried first, ProductVersion before FileVersion.
// The fixed file info is the fallback. Any candidate that normalizes to none falls through to the
// next.
std::optional<std::string> exe_version(const fs::path& exe, VersionResource& versions) {
  std::unique_ptr<VersionInfoBlock> block = versions.load(exe);
  if (!block) return std::nullopt;

  std::optional<std::string> translation = block->query("\\VarFileInfo\\Translation");
  if (translation && translation->size() >= 4) {
    std::string prefix = "\\StringFileInfo\\";
    // Translation holds 16-bit little-endian language and code-page pairs, and only the first pair
    // is used. Bytes 09 04 b0 04 give "\\StringFileInfo\\040904b0\\".
    append_hex4(prefix, read_le(*translation, 0, 2));  // language
    append_hex4(prefix, read_le(*translation, 2, 2));  // code page
    prefix += '\\';
    for (const char* name : {"ProductVersion", "FileVersion"}) {
      std::optional<std::string> raw = block->query(prefix + name);
      if (!raw) continue;
      // The queried bytes are decoded as if they were REG_SZ registry data.
      std::optional<std::string> s = decode_reg_string(RegValue{REG_TYPE_SZ, std::move(*raw)});
      if (!s || s->empty()) continue;
      if (std::optional<std::string> v = normalize_version(*s)) return v;
    }
  }

  std::optional<std::string> fixed = block->query("\\");
  // The version is read from dwProductVersionMS and dwProductVersionLS at offsets 16 and 20, and
  // only three parts are used. MS 0x00020005 and LS 0x00030004 give "2.5.3". An all-zero product
  // version gives "0.0.0", which normalize_version turns into none.
  if (fixed && fixed->size() >= 52) {  // VS_FIXEDFILEINFO
    std::uint32_t product_ms = read_le(*fixed, 16, 4);
    std::uint32_t product_ls = read_le(*fixed, 20, 4);
    std::string text;
    append_number(text, product_ms >> 16);
    text += '.';
    append_number(text, product_ms & 0xFFFF);
    text += '.';
    append_number(text, product_ls >> 16);
    return normalize_version(text);
  }
  return std::nullopt;
}

std::optional<std::string> exe_version(const fs::path& exe) {
  return exe_version(exe, system_version_resource());
}

// The text is trimmed, leading v's are stripped, and it is trimmed again. It is none when empty or
// when every dot-separated part trims to "0". " v1.0 " gives "1.0", and "0.0" gives none.
std::optional<std::string> normalize_version(std::string_view text) {
  std::string_view s = text::trim_ws(strip_leading_v(text::trim_ws(text)));
  if (s.empty()) return std::nullopt;
  bool all_zero = true;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    std::string_view part =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (text::trim_ws(part) != "0") {
      all_zero = false;
      break;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (all_zero) return std::nullopt;
  return std::string(s);
}

// A match is either equality ignoring ASCII case and outer whitespace, or the match name followed
// by a space, optional v's and a digit. For the name "Foo", "foo v2.1" matches, while "Foo Bar"
// and "Foobar 2" do not.
bool display_name_matches(std::string_view display_name, std::string_view match_name) {
  std::string_view d = text::trim_ws(display_name);
  std::string_view m = text::trim_ws(match_name);
  if (text::ascii_iequals(d, m)) return true;
  if (d.size() <= m.size() || !text::ascii_iequals(d.substr(0, m.size()), m)) return false;
  std::string_view rest = d.substr(m.size());
  // rest cannot be empty: d was checked to be longer than m.
  if (rest.front() != ' ') return false;
  rest = strip_leading_v(rest.substr(1));
  return !rest.empty() && is_ascii_digit(rest.front());
}

// A trailing ",index" (minus signs, then digits, possibly none) is cut off, then quotes at both
// ends and whitespace are removed. "\"C:\\App\\app.exe\",-101" gives C:\App\app.exe, and a bare
// trailing comma is dropped too.
std::string display_icon_path(std::string_view display_icon) {
  std::string_view s = text::trim_ws(display_icon);
  std::size_t comma = s.rfind(',');
  if (comma != std::string_view::npos) {
    std::string_view index = text::trim_ws(s.substr(comma + 1));
    std::size_t i = 0;
    while (i < index.size() && index[i] == '-') ++i;
    while (i < index.size() && is_ascii_digit(index[i])) ++i;
    if (i == index.size()) s = s.substr(0, comma);
  }
  s = text::trim_ws(s);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(text::trim_ws(s));
}

}  // namespace hub
