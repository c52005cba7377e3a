/*
 * Runs the "Collect logs" task as a coroutine. run_log_collection claims the shared busy flag and
 * posts the collecting status. collect_and_report then builds the header and the bundle, each on
 * the runtime's blocking pool, and logs and reveals the result. Any outcome, a thrown exception
 * included, becomes a Result whose final status text is posted to the window and cleared after the
 * clock's wait, but only if nothing has replaced it. The busy flag is released before that wait,
 * so a new collection can start while the old status is still shown.
 */
#include "log_bundle/log_collection.h"

#include <fmt/format.h>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <exception>
#include <utility>

#include "catalogue/app_catalogue.h"
#include "core/hub_info.h"
#include "logging/log.h"
#include "platform/system_info.h"
#include "shell/shell_helpers.h"
#include "text/unicode.h"

namespace hub::log_bundle {

namespace {

constexpr std::string_view NOT_INSTALLED = "\u2014";
constexpr std::string_view NO_RELEASE = "\u2014";
constexpr std::string_view VERSION_UNKNOWN = "(version unknown)";
constexpr const char* COLLECTED_PATTERN = "%Y-%m-%d %H:%M:%S %z";

// Pads by Unicode scalar count, not by bytes, so names with multi-byte characters still line up.
// For example, "Café" is 5 bytes but 4 scalars, so a width of 26 appends 22 spaces. A text as wide
// as the width or wider gets no padding and is never cut.
void pad_to(std::string& out, std::string_view s, std::size_t width) {
  out += s;
  const std::size_t n = text::count_scalars(s);
  if (n < width) out.append(width - n, ' ');
}

// Clears the busy flag when the collection ends, however it ends (shut-down destroys a suspended task
// frame without resuming it).
class BusyFlag {
 public:
  // The guard shares ownership of the flag, so the atomic stays alive as long as the guard does,
  // whoever else drops it.
  explicit BusyFlag(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  ~BusyFlag() { clear(); }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;
  // Storing false and then resetting the pointer makes a later clear, such as the destructor's, do
  // nothing. An early clear therefore releases the flag exactly once.
  void clear() noexcept {
    if (flag_) flag_->store(false);
    flag_.reset();
  }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// A collection once the busy flag is set: the header, the bundle, the reveal and the log line.
asio::awaitable<Result<LogBundle>> collect_and_report(const TaskContext& ctx, CollectionClock& clock) {
  // The header's time and `started` come from two separate clock.now() calls, with the header's
  // blocking work between them. The header's Collected time can therefore be earlier than the
  // archive's stamp and the age cutoff.
  std::string header = co_await build_log_header(ctx, clock.now());
  // A second copy of the catalogue, taken after the header is built and separate from the one
  // build_log_header copies.
  std::vector<AppEntry> apps = ctx.catalogue->entries();
  const auto started = clock.now();
  Result<LogBundle> outcome = co_await collect_logs(ctx, std::move(apps), std::move(header), started);
  if (outcome) {
    log::info(log::TARGET_HUB, "collected {} log file(s) ({}) into {}", outcome->files,
              format_size(outcome->bytes), path_text(outcome->archive));
    // Only a successful bundle is revealed; a failure is only logged.
    reveal_in_explorer(outcome->archive);
  } else {
    log::error(log::TARGET_HUB, "collecting logs failed: {}", outcome.error());
  }
  co_return outcome;
}

}  // namespace

asio::awaitable<void> SystemCollectionClock::wait(std::chrono::steady_clock::duration delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(delay);
  asio::error_code ec;
  // redirect_error captures the timer's error code, and this code then ignores it. A cancelled
  // wait returns normally instead of throwing, so the caller goes on to clear the status.
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

std::string format_app_line(std::string_view name, std::string_view installed, std::string_view latest) {
  std::string line = "  ";
  pad_to(line, name, HEADER_NAME_WIDTH);
  line += " installed ";
  pad_to(line, installed, HEADER_INSTALLED_WIDTH);
  line += " latest ";
  line += latest;
  line += '\n';
  return line;
}

std::string installed_column(const std::optional<InstalledApp>& installed) {
  if (!installed) return std::string(NOT_INSTALLED);
  // An installed app whose version is present but empty shows "(version unknown)", the same as one
  // with no version at all.
  if (installed->version && !installed->version->empty()) return *installed->version;
  return std::string(VERSION_UNKNOWN);
}

std::string latest_column(const ReleaseMap::Snapshot& releases, const std::string& app_id) {
  auto it = releases.find(app_id);
  // A release listed with an empty version gives an empty column, not "—".
  return it != releases.end() ? it->second.version : std::string(NO_RELEASE);
}

std::string format_log_header(const HeaderFacts& facts) {
  std::string out = "Brindlecot Hub \u2014 log bundle\n";
  out += fmt::format("Collected: {}\n", facts.collected);
  out += fmt::format("Hub version: {}\n", HUB_RELEASE);
  out += fmt::format("OS: {}\n", facts.os);
  // The machine name is raw platform text. When it is absent, empty or not valid UTF-8, the line
  // is left out rather than escaped.
  if (facts.machine && !facts.machine->empty() && text::is_valid_utf8(*facts.machine)) {
    out += fmt::format("Machine: {}\n", *facts.machine);
  }
  out += "\nApps:\n";
  for (const HeaderApp& app : facts.apps) out += format_app_line(app.name, app.installed, app.latest);
  return out;
}

asio::awaitable<std::string> build_log_header(const TaskContext& ctx,
                                              std::chrono::system_clock::time_point now) {
  // Each lock is held only for its copy, one after the other.
  std::vector<AppEntry> apps = ctx.catalogue->entries();
  ReleaseMap::Snapshot releases = ctx.releases->snapshot();
  // The lambda owns its copies and `now`, so nothing it touches refers to ctx or the coroutine
  // frame while it runs on the blocking pool. Installed-app detection and the OS and machine
  // queries all run there, off the executor.
  auto gather = [apps = std::move(apps), releases = std::move(releases), now]() {
    HeaderFacts facts;
    facts.collected = platform::local_time_text(now, COLLECTED_PATTERN);
    facts.os = platform::os_description();
    facts.machine = platform::machine_name();
    for (const AppEntry& app : apps) {
      facts.apps.push_back(
          HeaderApp{app.name, installed_column(detect_installed(app)), latest_column(releases, app.id)});
    }
    return format_log_header(facts);
  };
  std::string header = co_await ctx.runtime->run_blocking(std::move(gather));
  co_return header;
}

asio::awaitable<Result<LogBundle>> collect_logs(const TaskContext& ctx, std::vector<AppEntry> apps,
                                                std::string header,
                                                std::chrono::system_clock::time_point now) {
  // The job owns apps and header, and collect_logs_blocking takes them by reference to these
  // lambda-owned copies.
  auto job = [apps = std::move(apps), header = std::move(header), now]() {
    return collect_logs_blocking(apps, header, now);
  };
  Result<LogBundle> outcome = co_await ctx.runtime->run_blocking(std::move(job));
  co_return outcome;
}

std::string final_status_text(const Result<LogBundle>& outcome) {
  if (!outcome) return "Collecting logs failed: " + short_error_text(outcome.error());
  const std::string file_name = path_text(outcome->archive.filename());
  // The banner names where the zip went when that was not the Desktop.
  const std::string where = outcome->destination == Destination::Desktop
                                ? std::string("to the Desktop")
                                : "to " + path_text(outcome->archive.parent_path());
  // A count of zero means the zip holds only summary.txt.
  if (outcome->files > 0) {
    return fmt::format("Saved {} {} \u00b7 {} files, {}", file_name, where, outcome->files,
                       format_size(outcome->bytes));
  }
  return fmt::format("No recent logs found \u2014 saved {} (summary only) {}", file_name, where);
}

void apply_log_status(UiPort& ui, bool busy, std::string text) {
  ui.set(UiFlag::CollectingLogs, busy);
  ui.set(UiText::StatusText, std::move(text));
}

void clear_log_status(UiPort& ui, const std::string& text) {
  // The text must match exactly, so a newer status posted in the meantime, such as one from a
  // collection started during the wait, is left alone.
  if (ui.get(UiText::StatusText) == text) ui.set(UiText::StatusText, std::string());
}

void post_log_status(const TaskContext& ctx, bool busy, std::string text) {
  ctx.window.post([busy, text = std::move(text)](UiPort& ui) { apply_log_status(ui, busy, text); });
}

asio::awaitable<void> run_log_collection(TaskContext ctx) {
  auto clock = std::make_shared<SystemCollectionClock>();
  co_await run_log_collection(std::move(ctx), std::move(clock));
}

asio::awaitable<void> run_log_collection(TaskContext ctx, std::shared_ptr<CollectionClock> clock) {
  // exchange returns the previous value. If another collection already holds the flag, this one
  // returns without touching the UI. The guard is built only after a successful claim, so this
  // early return leaves the other collection's flag set.
  if (ctx.logs_busy->exchange(true)) co_return;  // a collection runs already
  BusyFlag busy(ctx.logs_busy);

  // outcome stays empty only when an exception escaped; `unexpected` then holds its message.
  std::optional<Result<LogBundle>> outcome;
  std::string unexpected;
  try {
    post_log_status(ctx, true, std::string(COLLECTING_STATUS));
    Result<LogBundle> collected = co_await collect_and_report(ctx, *clock);
    outcome.emplace(std::move(collected));
  } catch (const std::exception& e) {
    unexpected = e.what();
  } catch (...) {
    unexpected = "unexpected error";
  }
  if (!outcome) {
    // Whatever went wrong ends like any failure: logged, shown, and the button given back.
    outcome.emplace(make_error(unexpected.empty() ? std::string("unexpected error") : unexpected));
    log::error(log::TARGET_HUB, "collecting logs failed: {}", outcome->error());
  }
  std::string status = final_status_text(*outcome);

  // Releasing the flag before posting the final status lets the button work again as soon as the
  // result shows.
  busy.clear();
  post_log_status(ctx, false, status);
  co_await clock->wait(STATUS_CLEAR_DELAY);
  // status is captured by copy because the posted lambda runs later on the UI thread, after this
  // frame may have ended.
  ctx.window.post([status](UiPort& ui) { clear_log_status(ui, status); });
}

}  // namespace hub::log_bundle
