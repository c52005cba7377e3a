/*
 * Copies recent log files from one folder into a staging folder and records what happened in a
 * CollectReport. It also has helpers for path text, sizes and PowerShell quoting. copy_log_folder
 * lists the folder and skips hidden names, entries that are not regular files, non-log names when
 * filtering, and files older than the cutoff. It reads each remaining file whole, or only its last
 * LOG_TAIL_LIMIT bytes, and writes the copy behind a truncation marker. A failure becomes a
 * de-duplicated note instead of stopping the walk.
 */
#include "log_bundle/log_copy.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/environment.h"
#include "platform/listing.h"
#include "text/unicode.h"

namespace hub::log_bundle {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;

// The reason of the last failed stream operation, as the system words it.
std::string last_error_text() {
  // Callers zero errno before each stream operation. Streams need not set errno, so when it is
  // still 0 the message falls back to EIO's.
  const int err = errno != 0 ? errno : EIO;
  return std::generic_category().message(err);
}

// Reads the file (its tail when `tail`) into `data`; the error text on failure.
bool read_log(const fs::path& file, std::uint64_t size, bool tail, std::string& data, std::string& error) {
  errno = 0;
  std::ifstream in(platform::long_path(file), std::ios::binary);
  if (!in) {
    error = last_error_text();
    return false;
  }
  if (tail) {
    errno = 0;
    // This is called with tail only when size exceeds LOG_TAIL_LIMIT, so the subtraction cannot
    // wrap. The offset is measured against the size at listing time, so a file that has grown
    // since gives more than LOG_TAIL_LIMIT bytes.
    in.seekg(static_cast<std::streamoff>(size - LOG_TAIL_LIMIT), std::ios::beg);
    if (!in) {
      error = last_error_text();
      return false;
    }
  }
  data.reserve(static_cast<std::size_t>(std::min(size, LOG_TAIL_LIMIT)));
  // Reads in 64 KiB chunks, growing data and then shrinking it to gcount. A read that reaches the
  // end sets both eofbit and failbit, so eof is checked before the stream state to keep a normal
  // end from counting as an error.
  for (;;) {
    const std::size_t had = data.size();
    data.resize(had + READ_CHUNK);
    errno = 0;
    in.read(data.data() + had, static_cast<std::streamsize>(READ_CHUNK));
    data.resize(had + static_cast<std::size_t>(in.gcount()));
    if (in.eof()) break;
    if (!in) {
      error = last_error_text();
      return false;
    }
  }
  if (tail) {
    // The tail starts inside a line: drop that partial first line, its line feed included.
    const std::size_t lf = data.find('\n');
    // With no line feed in the tail, the whole tail is kept.
    if (lf != std::string::npos) data.erase(0, lf + 1);
  }
  return true;
}

bool write_copy(const fs::path& copy, std::string_view marker, const std::string& data, std::string& error) {
  errno = 0;
  std::ofstream out(platform::long_path(copy), std::ios::binary | std::ios::trunc);
  if (!out) {
    error = last_error_text();
    return false;
  }
  errno = 0;
  // The marker is empty when the file is not truncated. Stream errors are sticky, so one check
  // after the flush covers both writes.
  out.write(marker.data(), static_cast<std::streamsize>(marker.size()));
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.flush();
  if (!out) {
    error = last_error_text();
    return false;
  }
  return true;
}

}  // namespace

std::string path_text(const fs::path& path) {
  const std::u8string u8 = path.u8string();
  return text::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
}

bool is_log_name(std::string_view name) noexcept {
  constexpr std::string_view ext = ".log";
  // For example, "app.log" and "app.log.1" match, while "catalog" and "APP.LOG" do not, because
  // the match is case-sensitive.
  const bool ends = name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext;
  return ends || name.find(".log.") != std::string_view::npos;
}

void copy_log_folder(const fs::path& folder, const fs::path& target, std::string_view label,
                     std::chrono::system_clock::time_point cutoff, CollectReport& report, bool filter) {
  // The cutoff is converted to file_clock so it compares directly with the listing's modification
  // times.
  const fs::file_time_type oldest = std::chrono::file_clock::from_sys(cutoff);
  auto entries = platform::list_folder(folder);
  // A folder that cannot be listed adds nothing, not even a note.
  if (!entries) return;
  for (const platform::FolderEntry& entry : *entries) {
    // The cap is checked before each entry, so the note appears only when an entry remains after
    // the cap is reached. push_note keeps it to one note across folders.
    if (report.files >= LOG_FILE_CAP) {
      push_note(report.notes, std::string(NOTE_TOO_MANY_FILES));
      return;
    }
    const std::string name = path_text(entry.path.filename());
    if (name.empty() || name.front() == '.') continue;

    // The entry itself, links not followed. Only regular files are copied: a folder or a link is not a
    // log, and a pipe or device could block the read for ever.
    if (entry.type != platform::EntryType::File) continue;
    const std::uint64_t size = entry.size;
    const fs::file_time_type modified = entry.modified;

    if (filter && !is_log_name(name)) continue;
    if (modified < oldest) {
      ++report.skipped;
      continue;
    }
    std::error_code dec;
    // The target is created only when a file qualifies, so folders with nothing recent leave no
    // empty folder. If creation fails, the file is skipped without a note.
    fs::create_directories(target, dec);
    if (dec) continue;

    const bool tail = size > LOG_TAIL_LIMIT;
    std::string data;
    std::string error;
    bool ok = read_log(entry.path, size, tail, data, error);
    // kept counts the bytes left after the partial first line is dropped, so the report's bytes
    // exclude the marker.
    const std::uint64_t kept = data.size();
    if (ok) {
      std::string marker;
      if (tail) {
        marker = fmt::format("[Brindlecot Hub: truncated \u2014 showing the last {} of {}]\n",
                             format_size(kept), format_size(size));
      }
      ok = write_copy(target / platform::path_from_utf8(name), marker, data, error);
    }
    if (!ok) {
      push_note(report.notes, fmt::format("could not copy {}/{}: {}", label, name, error));
      continue;
    }
    ++report.files;
    report.bytes += kept;
    if (kept < size) {
      report.lines.push_back(
          fmt::format("  {}/{} \u2014 {} (tail of {})", label, name, format_size(kept), format_size(size)));
    } else {
      report.lines.push_back(fmt::format("  {}/{} \u2014 {}", label, name, format_size(kept)));
    }
  }
}

void push_note(std::vector<std::string>& notes, std::string note) {
  // A linear search; a note already present is dropped, so repeated failures are listed once.
  if (std::find(notes.begin(), notes.end(), note) != notes.end()) return;
  notes.push_back(std::move(note));
}

std::string format_size(std::uint64_t bytes) {
  constexpr std::uint64_t KIB = 1024;
  constexpr std::uint64_t MIB = KIB * 1024;
  constexpr std::uint64_t GIB = MIB * 1024;
  const double n = static_cast<double>(bytes);
  // Examples: 1023 gives "1023 B", 1536 gives "1.5 KiB", and the GiB tier shows two decimals.
  if (bytes < KIB) return fmt::format("{:.0f} B", n);
  if (bytes < MIB) return fmt::format("{:.1f} KiB", n / static_cast<double>(KIB));
  if (bytes < GIB) return fmt::format("{:.1f} MiB", n / static_cast<double>(MIB));
  return fmt::format("{:.2f} GiB", n / static_cast<double>(GIB));
}

std::string powershell_quote(const fs::path& path) {
  const std::string text = path_text(path);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const std::optional<char32_t> c = text::decode_one(text, i);
    const std::string_view unit(text.data() + start, i - start);
    out += unit;
    // Doubles each straight or typographic single quote, which PowerShell also reads as single
    // quotes, so the text can sit inside a single-quoted string. No enclosing quotes are added.
    if (c && (*c == U'\'' || *c == U'\u2018' || *c == U'\u2019' || *c == U'\u201A' || *c == U'\u201B')) {
      out += unit;
    }
  }
  return out;
}

}  // namespace hub::log_bundle
