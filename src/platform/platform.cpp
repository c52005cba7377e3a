// The parts of the OS layer that call no system function.

#include "platform/platform.h"

namespace hub::platform {

// The generic form always uses '/' as the separator, so Windows backslashes also come out as '/'.
std::string file_uri(const fs::path& absolute_path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  const std::u8string u8 = absolute_path.generic_u8string();
  const std::string p(u8.begin(), u8.end());
  std::string out = "file://";
  // In the worst case every byte becomes three characters.
  out.reserve(out.size() + p.size() * 3);
  for (const char ch : p) {
    // Unsigned, so bytes above 0x7F shift to indexes 8 to 15 of the table.
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      // High nibble, then low: 'é', whose UTF-8 bytes are C3 A9, gives "%C3%A9".
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    }
  }
  return out;
}

}  // namespace hub::platform
