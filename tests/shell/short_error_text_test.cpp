/*
 * Table tests for two shell helpers. short_error_text keeps the first line that has visible text,
 * collapses each run of whitespace to one space and trims it, then cuts it to 120 characters with
 * an ellipsis. is_web_url accepts only absolute http and https URLs that have a host. Each row
 * carries a name or URL that is streamed into the failure message, so a failing row names itself.
 */
#include "shell/shell_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace hub {
namespace {

// Builds inputs of an exact character count, such as 120 or 121 copies; n = 0 gives an empty
// string.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ShortErrorText, FirstVisibleLineCollapsedAndCut) {
  // U+2026, three bytes in UTF-8. Every cut output ends with it in place of whatever followed the
  // 120th character.
  const std::string ellipsis = "\u2026";
  const std::string e_acute = "\xC3\xA9";
  struct Case {
    std::string name, in, out;
  } cases[] = {
      {"empty", "", ""},
      {"only line ends", "\n\r\n\n", ""},
      {"only whitespace", " \t\xC2\xA0\xE3\x80\x80\r\n \xE2\x80\xA8", ""},
      {"one line", "download failed: timed out", "download failed: timed out"},
      {"second line, runs of blanks and tabs, CRLF",
       "   \r\n  three \t\t words   \t here\r\nfurther line\nand more", "three words here"},
      {"no-break and ideographic spaces",
       "\xC2\xA0"
       "a\xC2\xA0\xC2\xA0"
       "b\xE3\x80\x80"
       "c\xE3\x80\x80",
       "a b c"},
      {"a next-line character is whitespace, not a line end",
       "a\xC2\x85"
       "b\nc",
       "a b"},
      {"exactly 120", repeat("x", 120), repeat("x", 120)},
      {"121", repeat("x", 121), repeat("x", 120) + ellipsis},
      {"120 after collapsing", "\t " + repeat("ab  \t ", 39) + "abc  ", repeat("ab ", 39) + "abc"},
      {"121 two-byte characters", repeat(e_acute, 121), repeat(e_acute, 120) + ellipsis},
      {"the 120th character is a space", repeat("x", 119) + " yz", repeat("x", 119) + ellipsis},
      {"four-byte characters count once", repeat("\xF0\x9F\x98\x80", 125),
       repeat("\xF0\x9F\x98\x80", 120) + ellipsis},
      {"invalid bytes become U+FFFD", "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  // The limit counts characters, not bytes: 121 two-byte or 125 four-byte characters keep 120. In
  // "120 after collapsing", 39 copies of "ab " (117) plus "abc" make exactly 120, so nothing is
  // cut. When the 120th character is a space, the cut leaves 119 x and a trailing space, which is
  // dropped before the ellipsis.
  for (const auto& c : cases) EXPECT_EQ(short_error_text(c.in), c.out) << c.name;
}

TEST(WebUrl, OnlyAbsoluteHttpAndHttps) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://www.brindlecot.example/notes", true},
      {"http://www.brindlecot.example", true},
      {"HTTPS://www.brindlecot.example/a?b=c&d=e#f", true},
      {"http://[::1]:8080/", true},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"mailto:a@b.example", false},
      {"https:/x", false},
      {"https://", false},
      {"https:///path", false},
      {"ftp://host/", false},
      {"", false},
      {"https://host/a b", false},
      {"https://host/\nx", false},
      {" https://host/", false},
      {"-https://host/", false},
  };
  // The scheme is matched without regard to case and a bracketed IPv6 host passes. An empty host,
  // a missing slash, a leading space or dash, or a blank or line break inside the URL all fail.
  for (const auto& c : cases) EXPECT_EQ(is_web_url(c.url), c.ok) << c.url;
}

}  // namespace
}  // namespace hub
