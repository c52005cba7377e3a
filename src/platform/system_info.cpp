// The system-independent part of the machine description: reading an os-release text and putting the
// description together.

#include "platform/system_info.h"

#include <string>

#include "text/unicode.h"

namespace hub::platform {

namespace {

// Matched only at the line's start after leading spaces or tabs, in this exact case, with no space
// before '='.
constexpr std::string_view OS_RELEASE_KEY = "PRETTY_NAME=";

// One os-release value: "double quoted" (with backslash escapes), 'single quoted' or bare.
std::string unquote_value(std::string_view v) {
  v = text::trim_xml_space(v);
  if (v.empty()) return {};
  const char quote = v.front();
  if (quote != '"' && quote != '\'') return std::string(v);
  std::string out;
  for (std::size_t i = 1; i < v.size(); ++i) {
    const char c = v[i];
    // The first matching quote ends the value and the rest is dropped; with no closing quote the
    // rest of the line is kept, so "A \"B\"" x gives A "B".
    if (c == quote) break;
    // Escapes work only inside double quotes; a backslash at the very end of the text is kept as
    // it is.
    if (quote == '"' && c == '\\' && i + 1 < v.size()) {
      out += v[++i];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view architecture_name() noexcept {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

std::optional<std::string> os_release_pretty_name(std::string_view os_release_text) {
  std::optional<std::string> found;
  std::size_t pos = 0;
  // The <= also reads a last line that lacks a newline; pos then becomes size + 1 and the loop
  // ends.
  while (pos <= os_release_text.size()) {
    std::size_t end = os_release_text.find('\n', pos);
    if (end == std::string_view::npos) end = os_release_text.size();
    std::string_view line = os_release_text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, OS_RELEASE_KEY.size()) != OS_RELEASE_KEY) continue;
    found = unquote_value(line.substr(OS_RELEASE_KEY.size()));  // the last assignment wins
  }
  return found;
}

std::string os_description_from(std::optional<std::string_view> pretty_name,
                                std::optional<std::string_view> kernel_release) {
  std::string described;
  for (const auto& part : {pretty_name, kernel_release}) {
    if (!part) continue;
    // Pretty name first, then kernel release, one space apart; each part is made valid UTF-8
    // before trimming, and a part that trims to nothing is skipped.
    const std::string valid = text::to_valid_utf8(*part);
    const std::string_view trimmed = text::trim_ws(valid);
    if (trimmed.empty()) continue;
    if (!described.empty()) described += ' ';
    described += trimmed;
  }
  // Without usable parts the result is "linux" and the architecture, with no parentheses.
  if (described.empty()) return "linux " + std::string(architecture_name());
  return described + " (" + std::string(architecture_name()) + ")";
}

}  // namespace hub::platform
