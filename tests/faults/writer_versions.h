#pragma once
// What the killed writers write in round n, shared by the writer and the test that checks its files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace hub::test {

// n bytes that differ from place to place (xorshift from the seed), so a shifted or mixed copy shows.
inline std::string noise(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// The part every icon shares: 256 KiB of noise.
inline const std::string& icon_body() {
  static const std::string body = noise(256u << 10, 0x1c0);
  return body;
}
// The first line of the icon of round n: "ICON", six digits and a line end, 12 bytes (a whole number
// of base64 groups, so the inline text is this line's base64 followed by the body's).
inline std::string icon_head(unsigned n) {
  char head[16];
  std::snprintf(head, sizeof head, "ICON %06u\n", n % 1000000);
  return head;
}
// The icon of round n.
inline std::string icon_bytes(unsigned n) {
  return icon_head(n) + icon_body();
}

}  // namespace hub::test
