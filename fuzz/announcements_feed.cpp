// The announcements feed reader on arbitrary bytes: no crash, and from UTF-8 in only UTF-8 comes out
// (character references to what is not an XML character make the feed unreadable instead).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "announcements/feed.h"
#include "check.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8_in = hub::text::is_valid_utf8(text);
  auto rss = hub::announcements::read_announcements_feed(text);
  if (!rss.ok() || !utf8_in) return 0;
  for (const auto& item : rss.value().channel.item) {
    HUB_FUZZ_CHECK(hub::text::is_valid_utf8(item.title));
    HUB_FUZZ_CHECK(hub::text::is_valid_utf8(item.link));
    HUB_FUZZ_CHECK(hub::text::is_valid_utf8(item.description));
    if (item.pubDate) HUB_FUZZ_CHECK(hub::text::is_valid_utf8(*item.pubDate));
  }
  return 0;
}
