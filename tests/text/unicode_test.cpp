/*
 * Checks the text helpers: the white-space set against a scan of every code point, lossy UTF-8
 * repair and the validity check, counting and cutting scalar values, Unicode-aware trimming and
 * collapsing, and case folding that touches ASCII letters only.
 */
#include "text/unicode.h"

#include <gtest/gtest.h>

namespace hub::text {
namespace {

TEST(WhiteSpace, ExactlyTheUnicodeSet) {
  // Must stay in ascending order, since the scan below meets matching characters from the lowest
  // code point up.
  const char32_t expected[] = {0x9,    0xA,    0xB,    0xC,    0xD,    0x20,   0x85,   0xA0,   0x1680,
                               0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                               0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  std::size_t count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_white_space(c)) {
      // Ends the test before expected is read past its end when more characters match than are
      // listed.
      ASSERT_LT(count, std::size(expected));
      EXPECT_EQ(c, expected[count]);
      ++count;
    }
  }
  // Catches listed characters that the scan never matched.
  EXPECT_EQ(count, std::size(expected));
}

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated 3-byte sequence: one U+FFFD
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
    // Input counts as valid exactly when lossy decoding returns it unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, CountsAndCutsScalarValues) {
  EXPECT_EQ(count_scalars("a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(first_scalars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  // Asking for more scalars than the string holds returns the whole string.
  EXPECT_EQ(first_scalars("ab", 5), "ab");
}

TEST(Trim, UsesUnicodeWhiteSpace) {
  EXPECT_EQ(trim_ws("\xC2\xA0 a b\t\xE3\x80\x80"), "a b");
  EXPECT_EQ(trim_ws(" \r\n"), "");
  EXPECT_EQ(collapse_ws("  one \t\t two\xE2\x80\x83three "), "one two three");
  EXPECT_TRUE(is_blank("\xE2\x80\xA8"));
  EXPECT_EQ(trim_xml_space("\xC2\xA0x \r\n"), "\xC2\xA0x");
}

TEST(AsciiFold, OnlyAsciiLettersFold) {
  EXPECT_EQ(ascii_lower("AbC\xC3\x89"), "abc\xC3\x89");
  EXPECT_TRUE(ascii_iequals("Setup.EXE", "setup.exe"));
  EXPECT_TRUE(ascii_iends_with("Setup.EXE", ".exe"));
  // A string shorter than the suffix never ends with it.
  EXPECT_FALSE(ascii_iends_with("exe", ".exe"));
}

}  // namespace
}  // namespace hub::text
