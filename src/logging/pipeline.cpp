/*
 * Fans one event out to console, file queue and crash client, shuts the file writer down through
 * its guard, and assembles the pipeline from environment variables and the local application-data
 * folder. The logs folder is recorded under a mutex only after the pipeline is installed and only
 * when the file log runs, so logs_dir returns nothing until then.
 */
#include "logging/pipeline.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "core/hub_info.h"
#include "logging/line_format.h"
#include "platform/environment.h"
#include "platform/platform.h"
#include "text/unicode.h"

namespace hub::log {

namespace {
std::mutex g_logs_dir_mu;
std::optional<std::filesystem::path> g_logs_dir;
}  // namespace

Pipeline::Pipeline(Filter filter, std::unique_ptr<ConsoleOutput> console, std::shared_ptr<FileQueue> file,
                   std::shared_ptr<crash::CrashClient> crash, WallClock clock)
    : filter_(std::move(filter)),
      console_(std::move(console)),
      file_(std::move(file)),
      crash_(std::move(crash)),
      clock_(std::move(clock)) {}

void Pipeline::emit(Level level, std::string_view target, std::string_view message) noexcept {
  try {
    // The time comes from clock_; fields stay empty, so format_line appends no name=value pairs.
    const LogEvent event{clock_(), level, target, message, {}};
    // The plain line is formatted once and shared by a plain console and the file queue; with a
    // coloured console and a file, two lines are formatted.
    if (file_ || (console_ && !console_->colour())) {
      std::string plain = format_line(event, false);
      if (console_ && !console_->colour()) console_->write_line(plain);
      if (console_ && console_->colour()) console_->write_line(format_line(event, true));
      if (file_) (void)file_->push(std::move(plain));
    } else if (console_) {
      // No file and a coloured console: only the coloured line is formatted.
      console_->write_line(format_line(event, true));
    }
    if (crash_) {
      switch (level) {
        case Level::Info:
          crash_->add_breadcrumb(level, target, message, event.time);
          break;
        case Level::Warn:
        case Level::Error:
          crash_->capture(level, target, message, event.time);
          break;
        case Level::Trace:
        case Level::Debug:
          break;
      }
    }
  } catch (...) {
    // logging never fails the caller
  }
}

LogWriterGuard::~LogWriterGuard() {
  // 100 ms to hand over the stop request, 1000 ms for the writer to finish; the result is dropped
  // because a destructor cannot report it.
  if (file_) (void)file_->shutdown(std::chrono::milliseconds(100), std::chrono::milliseconds(1000));
}

std::filesystem::path logs_dir_under(const std::filesystem::path& local_app_data) {
  // For a base B this yields B/<HUB_FOLDER_NAME>/logs.
  return local_app_data / std::string(HUB_FOLDER_NAME) / "logs";
}

std::unique_ptr<LogWriterGuard> install_logging(crash::CrashGuard& crash) {
  const std::optional<std::string> directives = platform::env_value(FILTER_ENV);
  // An unset variable reaches from_env_value as nullptr rather than as an empty string.
  Filter filter = Filter::from_env_value(directives ? directives->c_str() : nullptr);
  const std::optional<std::string> no_color = platform::env_value("NO_COLOR");
  auto console = std::make_unique<ConsoleOutput>(STANDARD_OUTPUT,
                                                 console_colour(no_color ? no_color->c_str() : nullptr));

  std::shared_ptr<FileQueue> file;
  std::optional<std::filesystem::path> dir;
  if (auto base = platform::local_app_data()) {
    std::filesystem::path d = logs_dir_under(*base);
    std::error_code ec;
    // The error_code overload does not throw: a folder that cannot be created leaves file null,
    // and logging goes on to the console only.
    std::filesystem::create_directories(d, ec);
    if (!ec) {
      DailyFileWriter writer(d);
      // If the writer cannot open its file, the file log is skipped the same way.
      if (writer.open()) {
        file = std::make_shared<FileQueue>(std::move(writer));
        // A writer thread that fails to start is fatal, with its error text as the message.
        if (auto started = file->start(); !started) fatal(started.error());
        dir = std::move(d);
      }
    }
  }

  // file is copied, not moved, so this function keeps a reference for the guard; the clock
  // defaults to system_clock::now.
  auto pipeline = std::make_unique<Pipeline>(std::move(filter), std::move(console), file, crash.client());
  // A second call to install_logging ends here, since a pipeline is already installed.
  if (!install_pipeline(std::move(pipeline))) fatal("failed to set global default subscriber");
  // Without a file log there is no guard, no recorded folder and no start line.
  if (!file) return nullptr;
  {
    std::lock_guard lock(g_logs_dir_mu);
    g_logs_dir = dir;
  }
  // The path is converted to UTF-8 and made valid before it goes into the message.
  info(TARGET_HUB, "Brindlecot Hub {} starting; logs at {}", HUB_RELEASE,
       text::to_valid_utf8(platform::path_utf8(*dir)));
  // The guard shares the queue with the pipeline; destroying the guard starts the writer's
  // shutdown.
  return std::make_unique<LogWriterGuard>(std::move(file));
}

std::optional<std::filesystem::path> logs_dir() {
  std::lock_guard lock(g_logs_dir_mu);
  // Returns a copy taken under the lock, so callers never touch the shared value unlocked.
  return g_logs_dir;
}

}  // namespace hub::log
