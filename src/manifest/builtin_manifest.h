#pragma once
// The built-in catalogue manifest: used at start-up and whenever the live copy can't be used.
// UTF-8 without byte-order mark, CRLF line ends (the last line ended too).

#include <cstddef>
#include <string_view>

namespace hub {

extern const std::string_view BUILTIN_MANIFEST;

inline constexpr std::size_t BUILTIN_MANIFEST_SIZE = 3522;
inline constexpr std::size_t BUILTIN_MANIFEST_LINES = 67;

}  // namespace hub
