/*
 * Holds the process-wide pipeline pointer behind the free logging functions, plus the fatal path.
 * install_pipeline publishes the pointer at most once; enabled and emit load it and do nothing
 * while it is null, so events logged before installation are dropped. fatal reports to the crash
 * client only on its first call, then always writes the location and message to standard error and
 * ends the process.
 */
#include "logging/log.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "logging/console.h"
#include "logging/crash_report.h"
#include "logging/pipeline.h"
#include "platform/platform.h"

namespace hub::log {

namespace {
// Installed once and kept until the process ends (never freed: any thread may still be logging).
std::atomic<Pipeline*> g_pipeline{nullptr};
// Set by the first fatal call, so a nested or later fatal skips the crash report.
std::atomic<bool> g_in_fatal{false};
}  // namespace

bool install_pipeline(std::unique_ptr<Pipeline> p) noexcept {
  Pipeline* expected = nullptr;
  // acq_rel pairs with the acquire loads in enabled and emit, so a thread that sees the pointer
  // also sees a fully built Pipeline; on failure p still owns the rejected pipeline and destroys
  // it.
  if (!g_pipeline.compare_exchange_strong(expected, p.get(), std::memory_order_acq_rel)) return false;
  (void)p.release();
  return true;
}

bool enabled(Level level, std::string_view target) noexcept {
  const Pipeline* p = g_pipeline.load(std::memory_order_acquire);
  return p != nullptr && p->enabled(level, target);
}

void emit(Level level, std::string_view target, std::string message) noexcept {
  Pipeline* p = g_pipeline.load(std::memory_order_acquire);
  if (p != nullptr) p->emit(level, target, message);
}

void fatal(std::string_view message, std::source_location where) noexcept {
  // A fatal error raised while reporting one goes straight to the stderr line.
  if (!g_in_fatal.exchange(true)) {
    try {
      if (auto client = crash::current_client()) {
        std::vector<std::string> symbols;
        std::vector<std::uintptr_t> addresses;
        crash::capture_stack(symbols, addresses);
        client->capture_fatal(message, symbols, addresses);
        (void)client->flush(crash::SHUTDOWN_FLUSH);
      }
    } catch (...) {
    }
  }
  try {
    // If building this line throws, the catch writes the bare message and a line feed instead.
    std::string line = std::string(where.file_name()) + ":" + std::to_string(where.line()) + ": ";
    line.append(message);
    line.push_back('\n');
    (void)write_all(STANDARD_ERROR, line);
  } catch (...) {
    (void)write_all(STANDARD_ERROR, message);
    (void)write_all(STANDARD_ERROR, "\n");
  }
  platform::fail_fast();
}

}  // namespace hub::log
