#pragma once
// The announcements state file "announcements.json" in the Hub's local application-data folder: the
// keys of every feed item the check has handled, and whether a first check has been completed.
//
// Only a regular file (links followed) of at most STATE_MAX_BYTES is read; anything else at the name (a
// FIFO, a device, a folder) counts as a file that cannot be read, and is never opened in a way that
// could block.
//
// Reading is lenient about what is harmless and refuses everything else as a whole (the default State):
// an object with "seen" (array of strings) and "baseline_done" (true or false), in any order, each
// optional, other members skipped whatever JSON they hold (numbers of any size, lone surrogate escapes
// included); or an array [seen, baseline_done] of at most two elements; JSON whitespace between tokens
// and at the end. Refused: bytes that are not UTF-8, a byte-order mark, malformed JSON, a member given
// twice, a wrong type (null included), a key of "seen" that is not valid Unicode, a third array
// element, text after the value.
//
// Writing replaces the whole file through a temporary file in the same folder
// (".announcements.json.XXXXXX.tmp"), so an interrupted rewrite leaves the old content. Nothing here
// ever logs or reports a failure.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace hub::announcements {

inline constexpr std::string_view STATE_FILE_NAME = "announcements.json";
// A longer state file is not read.
inline constexpr std::size_t STATE_MAX_BYTES = 8 * 1024 * 1024;

struct State {
  std::set<std::string> seen;
  bool baseline_done = false;

  bool operator==(const State&) const = default;
};

// <local application data>/BrindlecotHub/announcements.json, creating the folder; nullopt when the
// folder is unknown or cannot be made. The file itself is not touched.
std::optional<std::filesystem::path> announcements_state_path();

// Whether a file name in the state's folder is one of the state's temporary files.
bool is_state_temporary(std::string_view file_name);

// The stored state; the default State when there is no path or the file is missing or not accepted.
State load_announcements_state();
// Writes the state; without a path, or on any error, nothing changes.
void save_announcements_state(const State& state);

// The file's text read as State; nullopt when it is not accepted.
std::optional<State> parse_announcements_state(std::string_view text);
// The file's exact content: two-space indent, LF line ends, one key per line, no final LF.
std::string format_announcements_state(const State& state);

}  // namespace hub::announcements
