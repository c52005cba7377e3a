#pragma once
// The Hub's one logging pipeline, as every module uses it.
//
//   hub::log::info(hub::log::TARGET_MANIFEST, "using built-in manifest: {}", why);
//
// The level filter is checked before anything is formatted; an accepted event is formatted once
// and queued (the caller never waits for the disk). Set-up lives in logging/pipeline.h.

#include <fmt/format.h>

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace hub::log {

enum class Level : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// Targets: one per source of the Hub that logs.
inline constexpr std::string_view TARGET_HUB = "BrindlecotHub";
inline constexpr std::string_view TARGET_BACKGROUND = "BrindlecotHub::background";
inline constexpr std::string_view TARGET_MANIFEST = "BrindlecotHub::manifest";
inline constexpr std::string_view TARGET_INSTALLER = "BrindlecotHub::installer";
inline constexpr std::string_view TARGET_SIGNATURE = "BrindlecotHub::signature";
inline constexpr std::string_view TARGET_ANNOUNCEMENTS = "BrindlecotHub::announcements";

// True when an event of this level and target passes the installed filter.
// Before a pipeline is installed nothing passes.
bool enabled(Level level, std::string_view target) noexcept;

// Hands an already-filtered, formatted event to every output. Never blocks on the disk, never throws.
void emit(Level level, std::string_view target, std::string message) noexcept;

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (!enabled(level, target)) return;
  emit(level, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Trace, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Debug, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Info, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Warn, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Error, target, f, std::forward<Args>(args)...);
}

// A violated built-in invariant: the crash-report client records a fatal event with a stack trace,
// a line naming the source location and the message goes to stderr, and the process aborts at once.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current()) noexcept;

}  // namespace hub::log
