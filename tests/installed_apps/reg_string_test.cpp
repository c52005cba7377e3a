/*
 * Checks how raw registry value bytes become UTF-8 text, and the strict UTF-16/UTF-8 conversions.
 * Decoding trims trailing NUL units and a dangling odd byte, replaces unpaired surrogates with
 * U+FFFD, joins multi-string items with newlines and refuses non-string value types.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "installed_apps/uninstall_source.h"

namespace hub {
namespace {

using testing::utf16le;
using namespace std::string_literals;

// One row: a label for failure messages, the registry type code, the stored bytes, and the decoded
// text, or nullopt for a type that is not a string.
struct DecodeCase {
  const char* what;
  std::uint32_t type;
  std::string bytes;
  std::optional<std::string> expected;
};

TEST(DecodeRegString, Table) {
  const std::string nul = "\0\0"s;
  // For REG_SZ only trailing NULs go, so "a\0b" keeps its inner NUL; for REG_MULTI_SZ each NUL
  // ends an item and the last double NUL ends the list, so a, NUL, NUL, b, NUL, NUL gives
  // "a\n\nb".
  const std::vector<DecodeCase> cases = {
      {"terminated", REG_TYPE_SZ, utf16le("Demo App") + nul, "Demo App"},
      {"unterminated", REG_TYPE_SZ, utf16le("Demo App"), "Demo App"},
      {"several trailing NULs", REG_TYPE_SZ, utf16le("4.2") + nul + nul + nul, "4.2"},
      {"only NULs", REG_TYPE_SZ, nul + nul, ""},
      {"no bytes", REG_TYPE_SZ, "", ""},
      {"odd byte count: the dangling byte is no unit", REG_TYPE_SZ, utf16le("ab") + "c", "ab"},
      {"odd byte count after the terminator", REG_TYPE_SZ, utf16le("ab") + nul + "\x01", "ab"},
      {"single byte", REG_TYPE_SZ, "A", ""},
      {"inner NUL of a plain string stays", REG_TYPE_SZ, utf16le("a") + nul + utf16le("b") + nul, "a\0b"s},
      {"non-ASCII", REG_TYPE_SZ, utf16le("Caf\xC3\xA9 \xE2\x82\xAC") + nul, "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"surrogate pair", REG_TYPE_SZ, utf16le(u"x\xD83D\xDE00") + nul, "x\xF0\x9F\x98\x80"},
      {"unpaired high surrogate", REG_TYPE_SZ, utf16le(u"a\xD800z") + nul, "a\xEF\xBF\xBDz"},
      {"unpaired low surrogate", REG_TYPE_SZ, utf16le(u"\xDC00\xDC01") + nul, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"high surrogate at the end", REG_TYPE_SZ, utf16le(u"a\xD83D") + nul, "a\xEF\xBF\xBD"},
      {"expandable string is not expanded", REG_TYPE_EXPAND_SZ, utf16le("%ProgramFiles%\\X\\X.exe") + nul,
       "%ProgramFiles%\\X\\X.exe"},
      {"multi-string", REG_TYPE_MULTI_SZ, utf16le("one") + nul + utf16le("two") + nul + nul, "one\ntwo"},
      {"multi-string with an empty item", REG_TYPE_MULTI_SZ,
       utf16le("a") + nul + nul + utf16le("b") + nul + nul, "a\n\nb"},
      {"multi-string, one item", REG_TYPE_MULTI_SZ, utf16le("one") + nul + nul, "one"},
      {"DWORD", REG_TYPE_DWORD, "\x01\0\0\0"s, std::nullopt},
      {"binary", REG_TYPE_BINARY, utf16le("4.2") + nul, std::nullopt},
      {"REG_NONE", 0, utf16le("4.2"), std::nullopt},
      {"REG_QWORD", 11, std::string(8, '\0'), std::nullopt},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(decode_reg_string(RegValue{c.type, c.bytes}), c.expected) << c.what;
  }
}

// Unlike decode_reg_string, utf16_to_utf8 returns nullopt for any unpaired surrogate instead of
// substituting U+FFFD; a valid pair becomes one four-byte UTF-8 sequence.
TEST(Utf16, StrictRejectsUnpairedSurrogatesAndRoundTrips) {
  EXPECT_EQ(utf16_to_utf8(u"Demo \xD83D\xDE00"), "Demo \xF0\x9F\x98\x80");
  EXPECT_EQ(utf16_to_utf8(u"a\xD800"), std::nullopt);
  EXPECT_EQ(utf16_to_utf8(u"\xDFFF"
                          u"a"),
            std::nullopt);
  // The reverse direction turns that four-byte sequence back into the same surrogate pair.
  EXPECT_EQ(utf8_to_utf16("A\xC3\xA9\xF0\x9F\x98\x80"), u"A\u00E9\xD83D\xDE00");
}

}  // namespace
}  // namespace hub
