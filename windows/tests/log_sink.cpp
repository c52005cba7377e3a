#include "log_sink.h"

#include <cstdio>
#include <mutex>

#include "logging/log.h"
#include "platform/platform.h"

namespace hub {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;

const char* level_name(log::Level level) {
  switch (level) {
    case log::Level::Trace: return "TRACE";
    case log::Level::Debug: return "DEBUG";
    case log::Level::Info: return "INFO";
    case log::Level::Warn: return "WARN";
    case log::Level::Error: return "ERROR";
  }
  return "?";
}

}  // namespace

namespace log {

bool enabled(Level, std::string_view) noexcept { return true; }

void emit(Level level, std::string_view target, std::string message) noexcept {
  try {
    std::lock_guard lock(g_mutex);
    g_lines.push_back(std::string(level_name(level)) + " " + std::string(target) + ": " + message);
  } catch (...) {
  }
}

void fatal(std::string_view message, std::source_location where) noexcept {
  std::fprintf(stderr, "%s:%u: %.*s\n", where.file_name(), static_cast<unsigned>(where.line()),
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  platform::fail_fast();
}

}  // namespace log

namespace test {

std::vector<std::string> logged_lines() {
  std::lock_guard lock(g_mutex);
  return g_lines;
}

void clear_logged_lines() {
  std::lock_guard lock(g_mutex);
  g_lines.clear();
}

}  // namespace test
}  // namespace hub
