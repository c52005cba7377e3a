/*
 * Tests parse_version, which takes strict SemVer text or repairs looser text (leading v's,
 * surrounding whitespace, missing or extra numeric parts) into a ParsedVersion, and rejects the
 * rest. It also tests compare_versions, which orders parsed versions. Each ordering test lists
 * versions in ascending order and checks every pair both ways. Build metadata breaks ties after
 * the usual precedence instead of being ignored.
 */
#include "version/version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace hub {
namespace {

// An expected value of nullopt means the input must be rejected.
struct ParseCase {
  std::string input;
  std::optional<ParsedVersion> expected;
};

// Empty pre and build mean none, matching the empty checks in show.
ParsedVersion v(std::uint64_t major, std::uint64_t minor, std::uint64_t patch, std::string pre = "",
                std::string build = "") {
  return ParsedVersion{major, minor, patch, std::move(pre), std::move(build)};
}

// Renders a result as major.minor.patch[-pre][+build], or "none" for a rejection, so a failing
// case prints readable text. For example, v(1, 0, 0, "rc", "a-b") gives "1.0.0-rc+a-b".
std::string show(const std::optional<ParsedVersion>& p) {
  if (!p) return "none";
  std::string s = std::to_string(p->major) + "." + std::to_string(p->minor) + "." + std::to_string(p->patch);
  if (!p->pre_release.empty()) s += "-" + p->pre_release;
  if (!p->build.empty()) s += "+" + p->build;
  return s;
}

// In the repaired cases, a missing minor or patch becomes 0 and numeric parts past the third are
// dropped ("10.0.19045.1234" gives 10.0.19045), while "3.rc1" is rejected. Rejections include
// leading zeros in numbers and in numeric pre-release identifiers, empty identifiers, a trailing
// "-" or "+", and numbers above 2^64 - 1.
TEST(ParseVersion, LenientExamplesAndRejections) {
  const std::vector<ParseCase> cases = {
      // Already strict.
      {"1.2.3", v(1, 2, 3)},
      {"0.0.0", v(0, 0, 0)},
      {"1.0.0-alpha.1+build.007", v(1, 0, 0, "alpha.1", "build.007")},
      {"1.0.0-0a.x-y", v(1, 0, 0, "0a.x-y")},
      {"1.0.0+001", v(1, 0, 0, "", "001")},
      {"1.0.0-rc+a-b", v(1, 0, 0, "rc", "a-b")},
      // Repaired.
      {"v4.1", v(4, 1, 0)},
      {"VV2", v(2, 0, 0)},
      {"vVv3.1.4", v(3, 1, 4)},
      {"  4.1.0  ", v(4, 1, 0)},
      {"\xC2\xA0\t4.1.0\xE3\x80\x80\n", v(4, 1, 0)},  // NBSP, tab / ideographic space, LF
      {"10.0.19045.1234", v(10, 0, 19045)},
      {"2.0-beta.1", v(2, 0, 0, "beta.1")},
      {"1.2.3.4-rc1", v(1, 2, 3, "rc1")},
      {"1.2+build.5", v(1, 2, 0, "", "build.5")},
      {"1-2", v(1, 0, 0, "2")},
      {"v2", v(2, 0, 0)},
      {"3-rc.1", v(3, 0, 0, "rc.1")},
      {"1.2.3.x", v(1, 2, 3)},
      {"1.2-beta-2", v(1, 2, 0, "beta-2")},
      {"1.2.3.4.5+b", v(1, 2, 3, "", "b")},
      {"18446744073709551615.0.0", v(18446744073709551615ULL, 0, 0)},
      {"0.18446744073709551615", v(0, 18446744073709551615ULL, 0)},
      // Rejected.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"v", std::nullopt},
      {"1.02", std::nullopt},
      {"01.2.3", std::nullopt},
      {"1..2", std::nullopt},
      {"v 1.2", std::nullopt},
      {"1.2.3 beta", std::nullopt},
      {"1.2.3-", std::nullopt},
      {"1.2.3+", std::nullopt},
      {"version 2", std::nullopt},
      {"3.rc1", std::nullopt},
      {"1.2.3-01", std::nullopt},  // numeric pre-release identifier with a leading zero
      {"1.2.3-a..b", std::nullopt},
      {"1.2.3-a_b", std::nullopt},
      {"1.2.3+a+b", std::nullopt},
      {"1.2.3-\xC3\xA9", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},  // one above 2^64 - 1
      {"1.99999999999999999999999", std::nullopt},
      {".1.2", std::nullopt},
      {"-1.2.3", std::nullopt},
      {"+1", std::nullopt},
  };
  // The second check compares whole values through ParsedVersion's equality operator.
  for (const ParseCase& c : cases) {
    EXPECT_EQ(show(parse_version(c.input)), show(c.expected)) << "input: \"" << c.input << "\"";
    EXPECT_EQ(parse_version(c.input), c.expected) << "input: \"" << c.input << "\"";
  }
}

// Every earlier element ranks below every later one, and each equals itself.
void expect_ascending(const std::vector<std::string>& chain) {
  // An ASSERT failure inside this void helper returns from the helper only, so an unparsable entry
  // ends that chain but not the test.
  for (std::size_t i = 0; i < chain.size(); ++i) {
    std::optional<ParsedVersion> a = parse_version(chain[i]);
    ASSERT_TRUE(a) << chain[i];
    EXPECT_EQ(compare_versions(*a, *a), std::strong_ordering::equal) << chain[i];
    for (std::size_t j = i + 1; j < chain.size(); ++j) {
      std::optional<ParsedVersion> b = parse_version(chain[j]);
      ASSERT_TRUE(b) << chain[j];
      EXPECT_EQ(compare_versions(*a, *b), std::strong_ordering::less) << chain[i] << " < " << chain[j];
      EXPECT_EQ(compare_versions(*b, *a), std::strong_ordering::greater) << chain[j] << " > " << chain[i];
    }
  }
}

// Pre-release identifiers compare one at a time. When one list is a prefix of the other, the
// shorter list ranks lower, and any pre-release ranks below its release.
TEST(CompareVersions, SemVerPrecedenceChain) {
  expect_ascending({"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                    "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"});
}

TEST(CompareVersions, ChainWithBuildMetadataTieBreak) {
  expect_ascending({"1.2.3-alpha", "1.2.3-alpha.1", "1.2.3-alpha.beta", "1.2.3-beta.2", "1.2.3-beta.11",
                    "1.2.3-rc.1", "1.2.3", "1.2.3+1", "1.2.3+01", "1.2.3+build", "1.2.4"});
}

// Parts compare as integers, not as text, so "0.9.99" ranks below "0.10.0", up to the largest
// 64-bit value.
TEST(CompareVersions, NumbersCompareNumerically) {
  expect_ascending({"0.0.0", "0.0.1", "0.0.10", "0.1.0", "0.9.99", "0.10.0", "1.0.0", "9.0.0", "10.0.0",
                    "18446744073709551614.0.0", "18446744073709551615.0.0"});
}

TEST(CompareVersions, PreReleaseIdentifiers) {
  // Digits-only identifiers beyond 64 bits still compare by value; they rank below alphanumerics,
  // which compare by ASCII byte order ("-" < digits < upper case < lower case).
  expect_ascending({"1.0.0-2", "1.0.0-10", "1.0.0-9999999999999999999", "1.0.0-99999999999999999999",
                    "1.0.0--", "1.0.0-0a", "1.0.0-A", "1.0.0-Z", "1.0.0-a", "1.0.0-a.0", "1.0.0-a.a",
                    "1.0.0-a.a.a", "1.0.0-ab", "1.0.0-b"});
}

// Digits-only build identifiers rank by value and, when the values are equal, by length, so "+0" <
// "+00" < "+1" < "+01" and "+2" < "+10" < "+010". They also rank below alphanumeric ones such as
// "+-".
TEST(CompareVersions, BuildMetadataDecidesLast) {
  // Build metadata never outranks the pre-release: 1.0.0-rc+zzz stays below 1.0.0.
  expect_ascending({"1.0.0-rc",
                    "1.0.0-rc+1",
                    "1.0.0-rc+zzz",
                    "1.0.0",
                    "1.0.0+0",
                    "1.0.0+00",
                    "1.0.0+1",
                    "1.0.0+01",
                    "1.0.0+001",
                    "1.0.0+2",
                    "1.0.0+10",
                    "1.0.0+010",
                    "1.0.0+99999999999999999999",
                    "1.0.0+-",
                    "1.0.0+A",
                    "1.0.0+a",
                    "1.0.0+a.1",
                    "1.0.0+a.b",
                    "1.0.0+b",
                    "1.0.1"});
  // Build metadata also orders plain releases by its number, so +4 ranks below +5.
  expect_ascending({"2.0.0", "2.0.0+4", "2.0.0+5"});
  // Repaired texts land on the same version as their strict form.
  EXPECT_EQ(compare_versions(*parse_version("v2.0"), *parse_version("2.0.0")), std::strong_ordering::equal);
  // The repaired "2.0+5" gets patch 0 and keeps its build, so it equals the strict form.
  EXPECT_EQ(compare_versions(*parse_version("2.0+5"), *parse_version("2.0.0+5")),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace hub
