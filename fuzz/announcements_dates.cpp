// Feed dates: RFC 2822, RFC 3339 and the pubDate fallbacks on arbitrary text. No crash, and an instant
// that parses has a local calendar date.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "announcements/dates.h"
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto parsed : {hub::announcements::parse_rfc2822(text), hub::announcements::parse_rfc3339(text),
                      hub::announcements::pub_date_instant(text)}) {
    if (parsed) (void)hub::announcements::local_date(*parsed);
  }
  return 0;
}
