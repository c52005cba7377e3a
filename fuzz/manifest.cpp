// The catalogue manifest reader on arbitrary bytes: it must fail with an error text, never crash,
// and whatever it accepts must hold only UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <string_view>
#include "check.h"

#include "manifest/parse_manifest.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Documents reach the reader as UTF-8 (the HTTP client repairs what is not); from UTF-8 in, only
  // UTF-8 may come out, whatever character references the text holds.
  const bool utf8_in = hub::text::is_valid_utf8(text);
  auto parsed = hub::parse_manifest(text);
  if (!parsed.ok()) {
    HUB_FUZZ_CHECK(!parsed.error().empty());
    return 0;
  }
  for (const hub::AppEntry& e : parsed.value()) {
    if (utf8_in) HUB_FUZZ_CHECK(hub::text::is_valid_utf8(e.id));
    if (utf8_in) HUB_FUZZ_CHECK(hub::text::is_valid_utf8(e.name));
  }
  return 0;
}
