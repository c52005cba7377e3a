#pragma once
// The "Collect logs" task: one collection at a time (TaskContext::logs_busy), "Collecting logs…" in the
// status banner, a summary header about the Hub, the machine and every catalogue application, the log
// bundle (log_bundle/log_bundle.h) zipped onto the Desktop and selected in the file manager, one INFO or
// ERROR log line, the final status text, and that text cleared STATUS_CLEAR_DELAY later unless
// something else has replaced it.

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appcast/release_map.h"
#include "core/result.h"
#include "installed_apps/installed.h"
#include "log_bundle/log_bundle.h"
#include "manifest/app_entry.h"
#include "runtime/task_context.h"
#include "ui_port/ui_port.h"

namespace hub::log_bundle {

// Wait between showing the final status text and clearing it.
inline constexpr std::chrono::seconds STATUS_CLEAR_DELAY{30};
inline constexpr std::string_view COLLECTING_STATUS = "Collecting logs\u2026";
// Column widths of the header's applications table, in characters.
inline constexpr std::size_t HEADER_NAME_WIDTH = 26;
inline constexpr std::size_t HEADER_INSTALLED_WIDTH = 12;

// What a collection asks of time: the wall clock (the header's time, the archive's stamp and the age
// cutoff of log files) and the wait before the final status text is cleared.
class CollectionClock {
 public:
  virtual ~CollectionClock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;
  virtual asio::awaitable<void> wait(std::chrono::steady_clock::duration delay) = 0;
};

// The system clock, and a monotonic timer of the current coroutine's executor.
class SystemCollectionClock final : public CollectionClock {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
  asio::awaitable<void> wait(std::chrono::steady_clock::duration delay) override;
};

// The task behind UiBridge.start_collecting_logs. Never fails: every outcome ends in the status banner
// and the busy flag cleared, an unexpected exception included.
asio::awaitable<void> run_log_collection(TaskContext ctx);
asio::awaitable<void> run_log_collection(TaskContext ctx, std::shared_ptr<CollectionClock> clock);

// The summary header.
struct HeaderApp {
  std::string name;
  std::string installed;  // the installed column
  std::string latest;     // the latest column
};
struct HeaderFacts {
  std::string collected;               // the local time, "%Y-%m-%d %H:%M:%S %z"
  std::string os;                      // the operating-system description
  std::optional<std::string> machine;  // the machine's name, raw
  std::vector<HeaderApp> apps;         // in catalogue order
};
// The header lines, each ended by a line feed. The Machine line only for a non-empty, valid UTF-8 name.
std::string format_log_header(const HeaderFacts& facts);
// "  {name:<26} installed {installed:<12} latest {latest}", padded by characters (not bytes).
std::string format_app_line(std::string_view name, std::string_view installed, std::string_view latest);
// "—" when not installed, the version when known and not empty, else "(version unknown)".
std::string installed_column(const std::optional<InstalledApp>& installed);
// The release's version (even empty) when the map has the id, else "—".
std::string latest_column(const ReleaseMap::Snapshot& releases, const std::string& app_id);
// Gathers the facts (the OS description and installed-application detection on the blocking pool;
// the catalogue and the release map each copied under its own lock) and formats the header.
asio::awaitable<std::string> build_log_header(const TaskContext& ctx,
                                              std::chrono::system_clock::time_point now);

// The bundle, built on the runtime's blocking pool.
asio::awaitable<Result<LogBundle>> collect_logs(const TaskContext& ctx, std::vector<AppEntry> apps,
                                                std::string header,
                                                std::chrono::system_clock::time_point now);

// The final status text of a collection's outcome.
std::string final_status_text(const Result<LogBundle>& outcome);

// UI thread: collecting_logs := busy, then status_text := text. Does nothing when the window is gone.
void apply_log_status(UiPort& ui, bool busy, std::string text);
// UI thread: empties status_text when it still equals `text` exactly.
void clear_log_status(UiPort& ui, const std::string& text);
// Posts apply_log_status through the context's window handle and returns at once.
void post_log_status(const TaskContext& ctx, bool busy, std::string text);

}  // namespace hub::log_bundle
