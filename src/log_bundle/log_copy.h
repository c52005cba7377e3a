#pragma once
// Copying one log folder into the staging folder of a log collection, with the tally of the whole
// collection, and the small text helpers of log collection.
//
// Only recent files are copied (see copy_log_folder); a file over LOG_TAIL_LIMIT is copied as its
// tail, starting after its first line feed, behind a one-line marker.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hub::log_bundle {

// The most files one collection copies.
inline constexpr std::size_t LOG_FILE_CAP = 2000;
// A file larger than this is copied as its last LOG_TAIL_LIMIT bytes (less its partial first line).
inline constexpr std::uint64_t LOG_TAIL_LIMIT = 5ull * 1024 * 1024;

inline constexpr std::string_view NOTE_TOO_MANY_FILES = "stopped early: too many log files";

// The tally of one collection.
struct CollectReport {
  std::vector<std::string> lines;  // one summary line per copied file, in copy order
  std::vector<std::string> notes;  // distinct notes, in the order first noted
  std::size_t files = 0;           // files copied
  std::uint64_t bytes = 0;         // bytes of log data copied (a tail counts what it kept, not the marker)
  std::size_t skipped = 0;         // files left out only for being older than the cutoff
};

// Copies the qualifying files found directly in `folder` into `target` (created, with its parents, only
// when a file is about to be copied) and records them in `report`:
//   - names starting with "." are skipped, and so is everything that is not a regular file (folders,
//     links of any kind, devices, pipes);
//   - with `filter` on, only names that end with ".log" or contain ".log." are taken;
//   - a file last modified before `cutoff` is counted in report.skipped and left out;
//   - once report.files has reached LOG_FILE_CAP the folder is abandoned with the note
//     NOTE_TOO_MANY_FILES.
// A file that cannot be read or written leaves the note "could not copy {label}/{name}: {reason}".
// A folder that cannot be listed is passed over without a note. Blocking.
void copy_log_folder(const std::filesystem::path& folder, const std::filesystem::path& target,
                     std::string_view label, std::chrono::system_clock::time_point cutoff,
                     CollectReport& report, bool filter);

// True when the name passes the log-name filter: it ends with ".log" or contains ".log.".
bool is_log_name(std::string_view name) noexcept;

// Appends the note unless an equal one is already there.
void push_note(std::vector<std::string>& notes, std::string note);

// A byte count in units of 1,024: "0 B", "1023 B", "1.2 KiB", "5.0 MiB", "1.00 GiB".
std::string format_size(std::uint64_t bytes);

// The path as text for a single-quoted PowerShell literal: every ', U+2018, U+2019, U+201A and U+201B
// written twice. Invalid UTF-8 becomes U+FFFD.
std::string powershell_quote(const std::filesystem::path& path);

// A path as UTF-8 text; what is not valid Unicode becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace hub::log_bundle
