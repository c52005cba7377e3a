#pragma once
// The process's one logging pipeline: filter, console, daily file (behind the writer thread) and the
// crash-report output. install_logging composes it from the environment; the pieces are public so
// they can be built and exercised on their own.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "logging/console.h"
#include "logging/crash_report.h"
#include "logging/daily_file.h"
#include "logging/file_queue.h"
#include "logging/filter.h"
#include "logging/log.h"

namespace hub::log {

// The environment variable holding the filter directives.
inline constexpr std::string_view FILTER_ENV = "BRINDLECOT_LOG";

class Pipeline {
 public:
  // Any output may be missing (nullptr).
  Pipeline(Filter filter, std::unique_ptr<ConsoleOutput> console, std::shared_ptr<FileQueue> file,
           std::shared_ptr<crash::CrashClient> crash, WallClock clock = std::chrono::system_clock::now);

  bool enabled(Level level, std::string_view target) const noexcept { return filter_.enabled(level, target); }
  // Hands an event that passed the filter to every output: console and file get the line; the
  // crash-report client gets INFO as a breadcrumb and WARN and ERROR as reports, nothing below INFO.
  void emit(Level level, std::string_view target, std::string_view message) noexcept;

  const std::shared_ptr<FileQueue>& file() const noexcept { return file_; }

 private:
  Filter filter_;
  std::unique_ptr<ConsoleOutput> console_;
  std::shared_ptr<FileQueue> file_;
  std::shared_ptr<crash::CrashClient> crash_;
  WallClock clock_;
};

// Makes p the process's one pipeline. False when a pipeline is installed already.
bool install_pipeline(std::unique_ptr<Pipeline> p) noexcept;

// Held by main while the file log runs; releasing it flushes the file log: the writer is asked to stop
// after writing every queued line (at most 100 ms to hand it the request, at most 1 s to finish).
class LogWriterGuard {
 public:
  explicit LogWriterGuard(std::shared_ptr<FileQueue> file) noexcept : file_(std::move(file)) {}
  ~LogWriterGuard();
  LogWriterGuard(const LogWriterGuard&) = delete;
  LogWriterGuard& operator=(const LogWriterGuard&) = delete;

 private:
  std::shared_ptr<FileQueue> file_;
};

// The logs folder under a local application-data folder: <base>/BrindlecotHub/logs.
std::filesystem::path logs_dir_under(const std::filesystem::path& local_app_data);

// Builds filter (from BRINDLECOT_LOG), console (standard output, coloured unless NO_COLOR is
// non-empty), the logs folder, the daily file with its writer thread and the crash-report output, and
// installs them as the one pipeline; logs the start line when the file log runs. Returns the writer
// guard when the file log runs, nullptr otherwise. A second call is fatal.
std::unique_ptr<LogWriterGuard> install_logging(crash::CrashGuard& crash);

// The folder the file log uses (none when it doesn't run).
std::optional<std::filesystem::path> logs_dir();

}  // namespace hub::log
