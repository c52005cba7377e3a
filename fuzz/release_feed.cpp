// The release-feed reader on arbitrary bytes: no crash, and a release it finds holds UTF-8 text only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <string_view>
#include "check.h"

#include "appcast/appcast.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Documents reach the reader as UTF-8 (the HTTP client repairs what is not); from UTF-8 in, only
  // UTF-8 may come out, whatever character references the text holds.
  const bool utf8_in = hub::text::is_valid_utf8(text);
  const auto release = hub::read_release_feed(text);
  if (release) {
    if (utf8_in) HUB_FUZZ_CHECK(hub::text::is_valid_utf8(release->version));
    if (utf8_in) HUB_FUZZ_CHECK(hub::text::is_valid_utf8(release->url));
  }
  return 0;
}
