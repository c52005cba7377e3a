/*
 * Reads version text into ParsedVersion and orders versions. parse_version trims and drops "v"
 * prefixes, then tries parse_strict_version. Only if that fails does it rebuild the core as
 * exactly three dotted parts for one more strict try, so every result passes the same checks.
 * compare_versions compares the three numbers, then pre-release, then build. Pre-release and build
 * both go through compare_id_lists, each with its own rule for numeric identifiers and empty
 * lists.
 */
#include "version/version.h"

#include <charconv>
#include <vector>

#include "text/unicode.h"

namespace hub {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// Empty text is not all digits, so an empty identifier never counts as numeric.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return !s.empty();
}

// There is always at least one part, and empty ones are kept: "1..2" gives "1", "", "2", and
// callers reject the empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// "0" or digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Above 2^64-1, from_chars reports result_out_of_range, so such numbers fail rather than wrap.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// One or more non-empty identifiers of [0-9A-Za-z-]; numeric ones without leading zeros unless allowed.
bool valid_identifiers(std::string_view s, bool leading_zeros_allowed) {
  if (s.empty()) return false;
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return false;
    for (char c : id) {
      if (!is_ident_char(c)) return false;
    }
    // Only all-digit identifiers are restricted: "01" fails, but "0a" passes.
    if (!leading_zeros_allowed && id.size() > 1 && id[0] == '0' && all_digits(id)) return false;
  }
  return true;
}

std::strong_ordering compare_text(std::string_view a, std::string_view b) {
  // Plain byte order, so digits and uppercase letters sort before lowercase and "RC" < "beta".
  int c = a.compare(b);
  return c < 0   ? std::strong_ordering::less
         : c > 0 ? std::strong_ordering::greater
                 : std::strong_ordering::equal;
}

// Digit strings by value: fewer significant digits is lower, equal lengths compare as text.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // "9" < "10" by length alone, which is right only without leading zeros; compare_build strips
  // them first.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return compare_text(a, b);
}

std::string_view strip_leading_zeros(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == '0') ++i;
  return s.substr(i);
}

// Identifier lists compared left to right; a list that is a proper prefix of the other ranks lower.
template <class CompareIds>
std::strong_ordering compare_id_lists(std::string_view a, std::string_view b, CompareIds compare_ids) {
  std::vector<std::string_view> xs = split_dots(a);
  std::vector<std::string_view> ys = split_dots(b);
  for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
    std::strong_ordering c = compare_ids(xs[i], ys[i]);
    if (c != 0) return c;
  }
  return xs.size() <=> ys.size();
}

std::strong_ordering compare_pre_release(std::string_view a, std::string_view b) {
  if (a == b) return std::strong_ordering::equal;
  // Having no pre-release ranks above any pre-release, so 1.0.0-rc.1 < 1.0.0.
  if (a.empty()) return std::strong_ordering::greater;
  if (b.empty()) return std::strong_ordering::less;
  return compare_id_lists(a, b, [](std::string_view x, std::string_view y) {
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) return compare_numeric(x, y);
    // Numeric identifiers rank below alphanumeric ones, so "2" < "a".
    if (xn != yn) return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_text(x, y);
  });
}

std::strong_ordering compare_build(std::string_view a, std::string_view b) {
  if (a == b) return std::strong_ordering::equal;
  // This is the reverse of the pre-release rule: having no build ranks lowest, so 1.0.0 < 1.0.0+1.
  if (a.empty()) return std::strong_ordering::less;
  if (b.empty()) return std::strong_ordering::greater;
  return compare_id_lists(a, b, [](std::string_view x, std::string_view y) {
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // "007" against "10" compares "7" with "10", so it ranks lower.
      std::strong_ordering c = compare_numeric(strip_leading_zeros(x), strip_leading_zeros(y));
      if (c != 0) return c;
      return x.size() <=> y.size();  // 0 below 00, 1 below 01
    }
    if (xn != yn) return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_text(x, y);
  });
}

// Exactly the Semantic Versioning 2.0.0 form: no "v", no white space, three numbers.
std::optional<ParsedVersion> parse_strict_version(std::string_view text) {
  // The first '-' or '+' ends the core, so in "1.0.0+a-b" the '-' belongs to the build.
  std::size_t core_end = text.find_first_of("-+");
  std::string_view core = text.substr(0, core_end);
  std::vector<std::string_view> parts = split_dots(core);
  if (parts.size() != 3) return std::nullopt;
  ParsedVersion v;
  std::optional<std::uint64_t> numbers[3];
  for (int i = 0; i < 3; ++i) {
    numbers[i] = parse_number(parts[i]);
    if (!numbers[i]) return std::nullopt;
  }
  v.major = *numbers[0];
  v.minor = *numbers[1];
  v.patch = *numbers[2];
  if (core_end == std::string_view::npos) return v;

  std::string_view rest = text.substr(core_end);
  // The pre-release runs to the first '+': "1.0.0-rc.1+b5" gives "rc.1" and leaves "+b5". An empty
  // pre-release fails in valid_identifiers.
  if (rest[0] == '-') {
    std::size_t plus = rest.find('+');
    std::string_view pre = rest.substr(1, plus == std::string_view::npos ? std::string_view::npos : plus - 1);
    if (!valid_identifiers(pre, false)) return std::nullopt;
    v.pre_release = std::string(pre);
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus);
  }
  if (!rest.empty()) {  // rest starts with "+"
    std::string_view build = rest.substr(1);
    if (!valid_identifiers(build, true)) return std::nullopt;
    v.build = std::string(build);
  }
  return v;
}

}  // namespace

std::optional<ParsedVersion> parse_version(std::string_view text) {
  std::string_view s = text::trim_ws(text);
  while (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  // Text already in the strict form returns here; the rebuild below runs only when this fails.
  if (auto v = parse_strict_version(s)) return v;

  std::size_t cut = s.find_first_of("+-");
  std::string_view core = s.substr(0, cut);
  std::string_view suffix = cut == std::string_view::npos ? std::string_view() : s.substr(cut);
  std::vector<std::string_view> parts = split_dots(core);
  std::string candidate;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) candidate += '.';
    candidate += i < parts.size() ? parts[i] : std::string_view("0");
  }
  candidate += suffix;
  // Padding adds only "0", so parts that are not numbers still fail here.
  return parse_strict_version(candidate);
}

std::strong_ordering compare_versions(const ParsedVersion& a, const ParsedVersion& b) {
  // compare_build tells "0" from "00", so versions compare equal only when all their fields are
  // equal.
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (auto c = compare_pre_release(a.pre_release, b.pre_release); c != 0) return c;
  return compare_build(a.build, b.build);
}

}  // namespace hub
