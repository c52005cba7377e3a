#pragma once
// Qt-free Unicode helpers over UTF-8 text: the White_Space set, lossy and strict UTF-8 decoding,
// scalar-value counting and ASCII-only case folding.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hub::text {

// The Unicode White_Space property (25 code points).
bool is_white_space(char32_t c) noexcept;
// XML / JSON whitespace: SP, TAB, CR, LF.
inline constexpr bool is_xml_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Decodes one UTF-8 sequence at s[i]. On success returns the code point and advances i past it;
// on an invalid sequence returns nullopt and advances i past the maximal invalid subpart (at least one byte).
std::optional<char32_t> decode_one(std::string_view s, std::size_t& i) noexcept;

// Lossy decoding: every maximal invalid subpart becomes one U+FFFD. Valid input is returned unchanged.
std::string to_valid_utf8(std::string_view bytes);
// Strict validation (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

void append_utf8(std::string& out, char32_t c);
std::u32string to_u32(std::string_view utf8);  // lossy

// Number of Unicode scalar values in (valid) UTF-8 text; invalid bytes count one each per subpart.
std::size_t count_scalars(std::string_view utf8) noexcept;
// The first n scalar values of the text (cut on a code-point boundary).
std::string_view first_scalars(std::string_view utf8, std::size_t n) noexcept;

// Trimming and splitting by the Unicode White_Space set.
std::string_view trim_ws(std::string_view utf8) noexcept;
std::string_view trim_ws_end(std::string_view utf8) noexcept;
bool is_blank(std::string_view utf8) noexcept;
std::vector<std::string_view> split_ws(std::string_view utf8);
// Words joined by exactly one U+0020.
std::string collapse_ws(std::string_view utf8);

// Trimming by XML whitespace (SP, TAB, CR, LF).
std::string_view trim_xml_space(std::string_view s) noexcept;

// ASCII-only case folding: only A-Z become a-z.
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b) noexcept;
bool ascii_iends_with(std::string_view s, std::string_view suffix) noexcept;

}  // namespace hub::text
