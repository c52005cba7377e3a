/*
 * Gathers the log folders of installed applications and of the Hub into one zip archive.
 * collect_logs_blocking drives it: it makes a staging folder inside a new temporary folder of its
 * own, finds the sources with find_log_sources under the roaming and local application-data
 * folders, and copies each one and its "logs" tree into the staging folder. Every copy adds to one
 * CollectReport, which summary_text then turns into the summary file. The staging folder is zipped
 * onto the Desktop, the profile or the system's temporary folder, and is removed whether or not
 * the zip succeeds. is_staging_folder and is_zip_temporary recognise such leftovers by their names
 * alone.
 */
#include "log_bundle/log_bundle.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>

#include "core/hub_info.h"
#include "installed_apps/installed.h"
#include "log_bundle/zip_writer.h"
#include "manifest/products.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/listing.h"
#include "platform/platform.h"
#include "platform/system_info.h"
#include "text/unicode.h"

namespace hub::log_bundle {

namespace fs = std::filesystem;

namespace {

// Year, month and day, then hours, minutes and seconds, in local time; two collections started in
// the same second get the same name.
constexpr const char* STAMP_PATTERN = "%Y-%m-%d-%H%M%S";

// One folder of the walk below a source's "logs" folder.
struct LogDir {
  fs::path folder;
  fs::path target;
  std::string label;
  // Levels below the source's "logs" folder: 0 for "logs" itself, 1 for its subfolders, and so on.
  std::size_t depth = 0;
};

bool is_directory_followed(const fs::path& p) {
  return platform::followed_type(p) == platform::EntryType::Directory;
}

bool same_components(const fs::path& a, const fs::path& b) {
  // Compares the paths component by component, with no look-up on disk, so two spellings of one
  // folder, such as one through a link, count as different.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Copies the "logs" folder of a source and its subfolders down to LOG_WALK_DEPTH, last listed first.
void walk_logs_folder(const fs::path& logs, const fs::path& target, const std::string& label,
                      std::chrono::system_clock::time_point cutoff, CollectReport& report) {
  // A stack, so the walk goes depth first and takes the last listed subfolder first.
  std::vector<LogDir> stack;
  stack.push_back(LogDir{logs, target / "logs", label + "/logs", 0});
  while (!stack.empty()) {
    LogDir item = std::move(stack.back());
    stack.pop_back();
    copy_log_folder(item.folder, item.target, item.label, cutoff, report, false);
    // The folder is copied before this check, so one at exactly LOG_WALK_DEPTH is still copied,
    // only not listed: with a depth of 2, logs/a/b is copied and logs/a/b/c is not.
    if (item.depth >= LOG_WALK_DEPTH) continue;
    auto entries = platform::list_folder(item.folder);
    // A folder that can't be listed only ends its own branch and leaves no note in the report.
    if (!entries) continue;
    for (const platform::FolderEntry& e : *entries) {
      const std::string name = path_text(e.path.filename());
      // Names starting with a dot are hidden folders and are not walked.
      if (name.empty() || name.front() == '.') continue;
      if (e.type != platform::EntryType::Directory) continue;
      // The subfolder's UTF-8 name extends both the staging path and the label, so report lines
      // read like "{label}/logs/a/b".
      stack.push_back(LogDir{e.path, item.target / platform::path_from_utf8(name), item.label + "/" + name,
                             item.depth + 1});
    }
  }
}

// A line of the summary as written: file and folder names come from the disk and may hold anything, so
// control characters (C0, DEL, C1) and the line and paragraph separators are escaped as \n, \r, \t,
// \xHH or \uHHHH, and the backslash is doubled so that no escape can be faked either. Invalid UTF-8
// becomes U+FFFD.
std::string summary_line(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    const std::optional<char32_t> c = text::decode_one(line, i);
    if (!c) {
      text::append_utf8(out, U'\uFFFD');
    } else if (*c == U'\\') {
      // Doubling the backslash keeps a name that holds the two characters "\n" ("\\n" in the
      // summary) apart from a real newline (written "\n").
      out += "\\\\";
    } else if (*c == U'\n') {
      out += "\\n";
    } else if (*c == U'\r') {
      out += "\\r";
    } else if (*c == U'\t') {
      out += "\\t";
    } else if (*c < 0x20 || (*c >= 0x7f && *c <= 0x9f)) {
      // C1 characters are written by their code point as well: U+0085 becomes "\x85" and byte 0x1b
      // becomes "\x1b".
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(*c));
    } else if (*c == 0x2028 || *c == 0x2029) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(*c));
    } else {
      text::append_utf8(out, *c);
    }
  }
  return out;
}

}  // namespace

const std::vector<LogFolderNames>& log_folders_by_app_id() {
  // Built once, on the first call. The names are folders directly under each base, and two ids may
  // name the same folder.
  static const std::vector<LogFolderNames> table = {
      {products::ID_ANVIL, {"BrindlecotAnvil", "BrindlecotAnvilPlus"}},
      {products::ID_TRESTLE, {"BrindlecotTrestle"}},
      {products::ID_LATTICE, {"BrindlecotLattice"}},
      {products::ID_PRISM_PLUS, {"BrindlecotPrismPlus"}},
      {products::ID_PRISM_PLUS_ALT, {"BrindlecotPrismPlus"}},
      {products::ID_PRISM_MINI, {"BrindlecotPrism"}},
      {products::ID_PRISM_MINI_ALT, {"BrindlecotPrism"}},
  };
  return table;
}

// Gives the first matching row's names, or an empty list for an id not in the table; the views
// point at string literals, so they stay valid.
std::vector<std::string_view> log_folder_names(std::string_view app_id) {
  for (const LogFolderNames& row : log_folders_by_app_id()) {
    if (row.app_id == app_id) return row.folders;
  }
  return {};
}

bool is_plain_component(std::string_view name) noexcept {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length of 4 keeps the NUL in the set of refused characters; a plain literal would
  // end the set before it.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// Replaces the characters is_plain_component refuses instead of refusing the name: "a/b" becomes
// "a_b", "" becomes "_", and ".." becomes "__".
std::string safe_component(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '_';
  }
  if (out.empty()) return "_";
  if (out == "." || out == "..") std::replace(out.begin(), out.end(), '.', '_');
  return out;
}

// Adds a folder only if it exists as a folder and has not been taken already, so a folder that
// several candidates or applications lead to is collected once, under the first label that reached
// it.
void add_log_source(std::string label, const fs::path& folder, std::vector<fs::path>& taken,
                    std::vector<LogSource>& sources) {
  if (!is_directory_followed(folder)) return;
  for (const fs::path& t : taken) {
    if (same_components(t, folder)) return;
  }
  taken.push_back(folder);
  sources.push_back(LogSource{std::move(label), folder});
}

// Candidates for an installed application: its names from the table, then its name without spaces,
// then the name as it is, each kept once and in that order. "Foo Bar" adds "FooBar" and "Foo Bar",
// and each candidate is tried under every base in turn.
std::vector<LogSource> find_log_sources(const std::vector<AppEntry>& apps, const std::vector<fs::path>& bases,
                                        const std::function<bool(const AppEntry&)>& is_installed) {
  std::vector<fs::path> taken;
  std::vector<LogSource> sources;
  for (const AppEntry& app : apps) {
    if (!is_installed(app)) continue;
    std::vector<std::string> candidates;
    for (std::string_view n : log_folder_names(app.id)) candidates.emplace_back(n);
    std::string without_spaces;
    for (char c : app.name) {
      if (c != ' ') without_spaces += c;
    }
    for (const std::string& n : {without_spaces, app.name}) {
      // A name from the catalogue names one folder directly under a base, nothing else.
      if (!is_plain_component(n)) continue;
      if (std::find(candidates.begin(), candidates.end(), n) == candidates.end()) candidates.push_back(n);
    }
    for (const std::string& candidate : candidates) {
      for (const fs::path& base : bases)
        add_log_source(app.name, base / platform::path_from_utf8(candidate), taken, sources);
    }
  }
  // The Hub's own folder comes last, so a folder that is also an application's keeps that
  // application's label.
  for (const fs::path& base : bases) {
    add_log_source(std::string(HUB_LOG_LABEL), base / platform::path_from_utf8(HUB_FOLDER_NAME), taken,
                   sources);
  }
  return sources;
}

std::string summary_text(std::string_view header, const CollectReport& report) {
  std::string out(header);
  if (out.empty() || out.back() != '\n') out += '\n';
  out += fmt::format(
      "\nContents ({} files, {}). Logs older than 7 days are left out; files over {} are included as their "
      "last {}.\n",
      report.files, format_size(report.bytes), format_size(LOG_TAIL_LIMIT), format_size(LOG_TAIL_LIMIT));
  std::vector<std::string> lines = report.lines;
  // Sorting makes the order of the lines independent of the order in which the folders were listed
  // and walked.
  std::sort(lines.begin(), lines.end());  // byte order: char_traits<char> compares as unsigned char
  for (const std::string& line : lines) {
    out += summary_line(line);
    out += '\n';
  }
  if (lines.empty()) out += "  (no recent log files found)\n";
  if (report.skipped > 0) out += fmt::format("\n{} older log file(s) skipped.\n", report.skipped);
  // Notes are escaped like the lines, since they may also hold names taken from the disk.
  for (const std::string& note : report.notes) out += fmt::format("Note: {}\n", summary_line(note));
  return out;
}

std::string collection_name(std::chrono::system_clock::time_point started) {
  return std::string(COLLECTION_PREFIX) + platform::local_time_text(started, STAMP_PATTERN);
}

namespace {

// ASCII only, so the result does not depend on the locale, as std::isalnum's does.
bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

// Two shapes are recognised: STAGING_PREFIX followed by exactly six ASCII letters or digits, or
// COLLECTION_PREFIX followed by at least one character.
bool is_staging_folder(std::string_view name) {
  if (name.starts_with(STAGING_PREFIX) && name.size() == STAGING_PREFIX.size() + 6) {
    bool random = true;
    for (const char c : name.substr(STAGING_PREFIX.size())) random = random && is_alnum(c);
    if (random) return true;
  }
  return name.starts_with(COLLECTION_PREFIX) && name.size() > COLLECTION_PREFIX.size();
}

bool is_zip_temporary(std::string_view name) {
  std::string_view rest;
  // Strips ZIP_TEMPORARY_SUFFIX or ".part"; a name with neither leaves rest empty, and the prefix
  // test below then refuses it.
  for (const std::string_view end : {ZIP_TEMPORARY_SUFFIX, std::string_view(".part")})
    if (name.ends_with(end)) rest = name.substr(0, name.size() - end.size());
  constexpr std::string_view head = ".BrindlecotHub-Logs-";  // "." + COLLECTION_PREFIX
  // Ties the literal to COLLECTION_PREFIX, so a change to the prefix stops the build instead of
  // leaving this test behind.
  static_assert(head.substr(1) == COLLECTION_PREFIX);
  // The 5 is the length of ".zip.": the name has to hold the head, ".zip." and
  // ZIP_TEMPORARY_DIGITS lower-case hexadecimal digits, in that order.
  if (!rest.starts_with(head) || rest.size() < head.size() + 5 + ZIP_TEMPORARY_DIGITS) return false;
  const std::string_view digits = rest.substr(rest.size() - ZIP_TEMPORARY_DIGITS);
  for (const char c : digits)
    if (!is_lower_hex(c)) return false;
  return rest.substr(0, rest.size() - ZIP_TEMPORARY_DIGITS).ends_with(".zip.");
}

Result<LogBundle> collect_logs_blocking(const std::vector<AppEntry>& apps, std::string_view header,
                                        std::chrono::system_clock::time_point started) {
  const std::string name = collection_name(started);
  auto temp = platform::hub_temp_dir();
  if (!temp) return make_error("cannot create staging folder: " + temp.error());
  // The staging folder has the collection's name, inside a new folder of this collection's own: two
  // Hubs collecting in the same second never share it, and nothing of an earlier one is in it.
  auto own = platform::make_unique_dir(temp.value(), STAGING_PREFIX);
  if (!own) return make_error("cannot create staging folder: " + own.error());
  const fs::path staging = own.value() / platform::path_from_utf8(name);
  std::error_code ec;
  // If the inner folder can't be made, the new outer folder is removed before returning, so
  // nothing is left behind.
  fs::create_directory(staging, ec);
  if (ec) {
    (void)platform::remove_tree(own.value());
    return make_error("cannot create staging folder: " + ec.message());
  }

  const auto cutoff = started - LOG_MAX_AGE;
  std::vector<fs::path> bases;
  // Roaming comes before local, so a folder found under both bases is labelled from the roaming
  // search; a base that is absent is left out.
  for (const auto& base : {platform::roaming_app_data(), platform::local_app_data()}) {
    if (base) bases.push_back(*base);
  }
  const auto installed = [](const AppEntry& app) { return detect_installed(app).has_value(); };
  const std::vector<LogSource> sources = find_log_sources(apps, bases, installed);

  CollectReport report;
  for (const LogSource& source : sources) {
    // The label becomes a single component of the staging path, so a label holding "/" or ":"
    // cannot make nested or drive-relative paths.
    const fs::path target = staging / platform::path_from_utf8(safe_component(source.label));
    copy_log_folder(source.folder, target, source.label, cutoff, report, true);
    const fs::path logs = source.folder / "logs";
    if (is_directory_followed(logs)) walk_logs_folder(logs, target, source.label, cutoff, report);
  }

  {
    const std::string summary = summary_text(header, report);
    // errno is cleared first so that a value left over from earlier is not reported. A stream is
    // not required to set errno, so EIO stands in when it is still 0.
    errno = 0;
    // Binary mode writes "\n" as it is, with no CRLF translation on Windows.
    std::ofstream out(staging / SUMMARY_FILE_NAME, std::ios::binary | std::ios::trunc);
    if (out) out.write(summary.data(), static_cast<std::streamsize>(summary.size()));
    if (out) out.flush();
    if (!out) {
      return make_error("cannot write summary: " + std::generic_category().message(errno != 0 ? errno : EIO));
    }
  }

  LogBundle bundle;
  fs::path destination;
  // Desktop first, then the user's profile, then the system's temporary folder; bundle.destination
  // records which one was used.
  if (auto desktop = platform::desktop_dir()) {
    destination = *desktop;
    bundle.destination = Destination::Desktop;
  } else if (auto profile = platform::profile_dir()) {
    destination = *profile;
    bundle.destination = Destination::Profile;
  } else {
    destination = platform::system_temp_dir();
    bundle.destination = Destination::Temporary;
  }
  // An older archive of this name stays until the new one is complete: the zip writer renames it over.
  bundle.archive = destination / platform::path_from_utf8(name + ".zip");

  Result<void> zipped = zip_folder(staging, bundle.archive);
  (void)platform::remove_tree(own.value());
  if (!zipped) return make_error("zip failed: " + zipped.error());
  bundle.files = report.files;
  bundle.bytes = report.bytes;
  return bundle;
}

}  // namespace hub::log_bundle
