#pragma once
// Version texts as installed applications and release feeds write them, read into Semantic Versioning 2.0.0
// versions and put in one total order.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hub {

struct ParsedVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // dot-separated identifiers after "-"; empty when none
  std::string build;        // dot-separated identifiers after "+"; empty when none

  bool operator==(const ParsedVersion&) const = default;
};

// Lenient parse: trims white space, drops every leading "v"/"V", then accepts the strict form, or the strict
// form after padding or cutting the dotted numbers before the first "-" or "+" to three parts.
// "v4.1" -> 4.1.0, "10.0.19045.1234" -> 10.0.19045, "1-2" -> 1.0.0-2.
std::optional<ParsedVersion> parse_version(std::string_view text);

// Semantic Versioning 2.0.0 precedence, with the build metadata as a last tie-break so that two
// different versions never compare equal.
std::strong_ordering compare_versions(const ParsedVersion& a, const ParsedVersion& b);

}  // namespace hub
