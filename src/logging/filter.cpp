/*
 * Parses a comma-separated directive list into an optional global level and per-target levels,
 * then answers whether an event passes. parse rejects the whole list if any directive is bad. A
 * later bare level replaces an earlier one, and a later directive for the same target replaces
 * that target's level. enabled first rejects against the most verbose level any directive allows,
 * then applies the level of the longest covering target, falling back to the global level.
 */
#include "logging/filter.h"

#include <algorithm>

#include "text/unicode.h"

namespace hub::log {

namespace {

std::optional<LevelFilter> parse_level(std::string_view s) {
  struct Name {
    std::string_view name;
    LevelFilter level;
  };
  static constexpr Name names[] = {{"trace", LevelFilter::Trace}, {"debug", LevelFilter::Debug},
                                   {"info", LevelFilter::Info},   {"warn", LevelFilter::Warn},
                                   {"error", LevelFilter::Error}, {"off", LevelFilter::Off}};
  for (const auto& n : names) {
    // The comparison ignores ASCII case, so "WARN" and "Warn" both parse.
    if (text::ascii_iequals(s, n.name)) return n.level;
  }
  return std::nullopt;
}

bool valid_target(std::string_view t) {
  // An empty target is rejected, so "=info" makes the whole list fail to parse.
  if (t.empty()) return false;
  return std::none_of(t.begin(), t.end(), [](char c) {
    return c == '=' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
  });
}

// "BrindlecotHub" covers itself and "BrindlecotHub::..." but not "BrindlecotHubX".
bool covers(std::string_view directive, std::string_view target) {
  // Example: directive "a::b" covers target "a::b::c", because the text after the prefix begins
  // with "::". It does not cover "a::bc", where the text after the prefix is "c".
  if (target.size() < directive.size() || target.compare(0, directive.size(), directive) != 0) return false;
  if (target.size() == directive.size()) return true;
  return target.substr(directive.size(), 2) == "::";
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view directives) {
  Filter f;
  std::size_t pos = 0;
  // The comparison is <= so that a final item after the last comma is read. For "info," the second
  // pass finds the empty item and pos becomes size+1, which ends the loop.
  while (pos <= directives.size()) {
    std::size_t comma = directives.find(',', pos);
    if (comma == std::string_view::npos) comma = directives.size();
    std::string_view item = directives.substr(pos, comma - pos);
    pos = comma + 1;
    if (item.empty()) continue;  // "info," and "" hold no directive there
    std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      auto level = parse_level(item);
      if (!level) return std::nullopt;
      f.global_ = *level;
      continue;
    }
    std::string_view target = item.substr(0, eq);
    // Only the first '=' splits the item, so "x=debug=y" fails because "debug=y" is no level name;
    // "x=" fails too.
    auto level = parse_level(item.substr(eq + 1));
    if (!level || !valid_target(target)) return std::nullopt;
    auto same = std::find_if(f.targets_.begin(), f.targets_.end(),
                             [&](const Directive& d) { return d.target == target; });
    if (same != f.targets_.end()) {
      same->level = *level;
    } else {
      f.targets_.push_back({std::string(target), *level});
    }
  }
  // With no directives this stays Off. Global "info" plus "a=debug" gives Debug.
  f.most_verbose_ = f.global_.value_or(LevelFilter::Off);
  for (const auto& d : f.targets_) f.most_verbose_ = std::min(f.most_verbose_, d.level);
  return f;
}

Filter Filter::from_env_value(const char* value) {
  if (value != nullptr) {
    if (auto f = parse(value)) return std::move(*f);
  }
  return *parse("info");
}

bool Filter::enabled(Level level, std::string_view target) const noexcept {
  const auto lv = static_cast<std::uint8_t>(level);
  // Levels more verbose than every directive allows are rejected here, before any target
  // comparison.
  if (lv < static_cast<std::uint8_t>(most_verbose_)) return false;
  const Directive* best = nullptr;
  for (const auto& d : targets_) {
    // The longest covering target wins. Ties cannot occur because parse keeps one directive per
    // target.
    if (covers(d.target, target) && (best == nullptr || d.target.size() > best->target.size())) best = &d;
  }
  const std::optional<LevelFilter> applies = best != nullptr ? std::optional(best->level) : global_;
  // If no target covers the event and there is no global level, nothing passes.
  return applies && lv >= static_cast<std::uint8_t>(*applies);
}

}  // namespace hub::log
