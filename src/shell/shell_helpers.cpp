/*
 * One-line error summaries, a strict test for web links, and thin wrappers that reveal files,
 * launch programs or open links through the platform layer. Launch failures are logged; failures
 * to reveal or open a link are dropped.
 */
#include "shell/shell_helpers.h"

#include <utility>

#include "logging/log.h"
#include "platform/environment.h"
#include "platform/platform.h"
#include "text/unicode.h"

namespace hub {

std::string short_error_text(std::string_view text) {
  // The text is made valid UTF-8 first, so that counting and cutting by scalar values work.
  const std::string valid = text::to_valid_utf8(text);
  std::string_view rest(valid);
  std::string_view line;
  for (;;) {
    const auto lf = rest.find('\n');
    const std::string_view piece = text::trim_ws(rest.substr(0, lf));
    if (!piece.empty()) {
      line = piece;
      break;
    }
    // No newline is left and every line so far was blank. For example, "\n  \n" gives an empty
    // result.
    if (lf == std::string_view::npos) return {};
    rest.remove_prefix(lf + 1);
  }
  std::string collapsed = text::collapse_ws(line);
  if (text::count_scalars(collapsed) <= SHORT_ERROR_CHARS) return collapsed;
  // The cut keeps the first 120 scalars and trims trailing blanks before the ellipsis, so the
  // result is at most 121 scalars long.
  std::string out(text::trim_ws_end(text::first_scalars(collapsed, SHORT_ERROR_CHARS)));
  out += "\u2026";
  return out;
}

bool is_web_url(std::string_view url) noexcept {
  std::size_t scheme_len = 0;
  // substr clamps to the string's length, so short inputs compare safely. The scheme match ignores
  // ASCII case.
  if (text::ascii_iequals(url.substr(0, 7), "http://")) {
    scheme_len = 7;
  } else if (text::ascii_iequals(url.substr(0, 8), "https://")) {
    scheme_len = 8;
  } else {
    return false;
  }
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) return false;
  }
  const std::string_view rest = url.substr(scheme_len);
  const auto host_end = rest.find_first_of("/?#");
  return host_end != 0 && !rest.empty();
}

void reveal_in_explorer(const std::filesystem::path& path) {
  platform::reveal_in_file_manager(path);
}

void open_program(std::filesystem::path path) {
  auto launched = platform::launch_program(path);
  if (!launched) {
    log::error(log::TARGET_HUB, "failed to launch {}: {}", text::to_valid_utf8(platform::path_utf8(path)),
               launched.error());
  }
}

void open_link(std::string url) {
  if (!is_web_url(url)) return;
  (void)platform::open_with_default_handler(url);
}

}  // namespace hub
