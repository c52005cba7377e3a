/*
 * Decodes, validates and re-encodes UTF-8, and trims and splits text by the Unicode White_Space
 * set. decode_one is the single decoder that every other routine steps through. Validation, lossy
 * conversion, counting, cutting and whitespace handling therefore all agree on where a code point
 * or an invalid subpart ends. The trim and split routines return views into their input.
 */
#include "text/unicode.h"

namespace hub::text {

bool is_white_space(char32_t c) noexcept {
  // These five, the nine cases below and the eleven of U+2000..U+200A make a set of 25 members.
  if (c >= 0x09 && c <= 0x0D) return true;
  switch (c) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// i must be below s.size(), because s[i] is read before any bounds check.
std::optional<char32_t> decode_one(std::string_view s, std::size_t& i) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    // E0 needs a second byte of A0 or more, so no overlongs below U+0800; ED needs 9F or less, so
    // no surrogates.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    // F0 needs 90 or more, so no overlongs below U+10000; F4 needs 8F or less, so nothing above
    // U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5..FF never start a sequence, so they fail one byte at a
    // time.
    ++i;
    return std::nullopt;
  }
  std::size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    if (j >= s.size()) {
      i = j;
      return std::nullopt;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    const unsigned char l = (k == 1) ? lo : 0x80;
    const unsigned char h = (k == 1) ? hi : 0xBF;
    if (b < l || b > h) {
      // i stops on the offending byte, so the next call decodes it afresh: E2 41 fails after one
      // byte, then the next call gives 'A'.
      i = j;
      return std::nullopt;
    }
    // For E2 82 AC, cp goes 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return cp;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!decode_one(bytes, i)) return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Eight bytes of slack, since each three-byte replacement may stand for a single input byte.
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    if (decode_one(bytes, i)) {
      out.append(bytes.substr(start, i - start));
    } else {
      // One U+FFFD per failed decode_one call, so E2 82 41 becomes EF BF BD followed by 'A'.
      out.append("\xEF\xBF\xBD");
    }
  }
  return out;
}

std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  std::size_t i = 0;
  while (i < utf8.size()) out.push_back(decode_one(utf8, i).value_or(U'\uFFFD'));
  return out;
}

std::size_t count_scalars(std::string_view utf8) noexcept {
  std::size_t i = 0, n = 0;
  while (i < utf8.size()) {
    // Only the advance of i matters here, and an invalid subpart counts as one.
    decode_one(utf8, i);
    ++n;
  }
  return n;
}

std::string_view first_scalars(std::string_view utf8, std::size_t n) noexcept {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < utf8.size(); ++k) decode_one(utf8, i);
  return utf8.substr(0, i);
}

namespace {
// Length in bytes of the whitespace character at s[i], or 0.
std::size_t ws_len_at(std::string_view s, std::size_t i) noexcept {
  std::size_t j = i;
  auto c = decode_one(s, j);
  return (c && is_white_space(*c)) ? j - i : 0;
}
// Length of the whitespace character that ends at s[end) (end > 0), or 0.
std::size_t ws_len_before(std::string_view s, std::size_t end) noexcept {
  // end must be above 0. At most three continuation bytes are stepped back over, and the decode
  // must finish exactly at end, so a stray continuation byte gives 0.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t j = start;
  auto c = decode_one(s, j);
  return (c && j == end && is_white_space(*c)) ? end - start : 0;
}
}  // namespace

std::string_view trim_ws_end(std::string_view s) noexcept {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t n = ws_len_before(s, end);
    if (n == 0) break;
    end -= n;
  }
  return s.substr(0, end);
}

std::string_view trim_ws(std::string_view s) noexcept {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t n = ws_len_at(s, b);
    if (n == 0) break;
    b += n;
  }
  // Input that is all whitespace ends as an empty view.
  return trim_ws_end(s.substr(b));
}

bool is_blank(std::string_view s) noexcept {
  return trim_ws(s).empty();
}

std::vector<std::string_view> split_ws(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0, word_start = std::string_view::npos;
  while (i < s.size()) {
    std::size_t n = ws_len_at(s, i);
    if (n > 0) {
      if (word_start != std::string_view::npos) {
        words.push_back(s.substr(word_start, i - word_start));
        word_start = std::string_view::npos;
      }
      i += n;
    } else {
      if (word_start == std::string_view::npos) word_start = i;
      std::size_t j = i;
      // Non-whitespace, including invalid subparts, extends the current word.
      decode_one(s, j);
      i = j;
    }
  }
  // A word that runs to the end of s has no whitespace after it to flush it, so it is pushed here.
  if (word_start != std::string_view::npos) words.push_back(s.substr(word_start));
  return words;
}

std::string collapse_ws(std::string_view s) {
  std::string out;
  for (auto w : split_ws(s)) {
    if (!out.empty()) out.push_back(' ');
    out.append(w);
  }
  return out;
}

// Works on bytes and only the four XML spaces, so U+00A0 stays.
std::string_view trim_xml_space(std::string_view s) noexcept {
  std::size_t b = 0, e = s.size();
  while (b < e && is_xml_space(s[b])) ++b;
  while (e > b && is_xml_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string ascii_lower(std::string_view s) {
  // Bytes 0x80 and above pass through, so UTF-8 sequences stay intact.
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool ascii_iends_with(std::string_view s, std::string_view suffix) noexcept {
  // The size test comes first so the substr offset cannot underflow.
  return s.size() >= suffix.size() && ascii_iequals(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace hub::text
