#pragma once
// The level filter: comma-separated directives, each a level name for every target ("info") or a
// target, an equals sign and a level name ("BrindlecotHub=debug"). A directive for a target also covers
// the targets below it ("BrindlecotHub" covers "BrindlecotHub::manifest", not "BrindlecotHubX"); the
// most specific target wins. Without any directive nothing passes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.h"

namespace hub::log {

// The most verbose level a directive lets through; Off lets nothing through.
enum class LevelFilter : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

class Filter {
 public:
  // Parses a directive list; nullopt when any directive does not parse. "" gives a filter without
  // directives, which lets nothing pass.
  static std::optional<Filter> parse(std::string_view directives);
  // The filter for the value of the filter variable: unset (nullptr) or unparsable means "info".
  static Filter from_env_value(const char* value);

  bool enabled(Level level, std::string_view target) const noexcept;

 private:
  struct Directive {
    std::string target;
    LevelFilter level;
  };
  std::optional<LevelFilter> global_;
  std::vector<Directive> targets_;               // one per target, the last one written winning
  LevelFilter most_verbose_ = LevelFilter::Off;  // quick rejection before any target comparison
};

}  // namespace hub::log
