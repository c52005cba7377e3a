// The release-notes converter on arbitrary bytes: no crash; every block has a known kind and UTF-8
// text that is neither empty nor blank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <string_view>
#include "check.h"

#include "notes/release_notes.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  // Documents reach the reader as UTF-8 (the HTTP client repairs what is not); from UTF-8 in, only
  // UTF-8 may come out, whatever character references the text holds.
  const bool utf8_in = hub::text::is_valid_utf8(html);
  for (const hub::NotesBlock& b : hub::html_to_notes(html)) {
    HUB_FUZZ_CHECK(b.kind == hub::NotesBlock::Heading || b.kind == hub::NotesBlock::Body ||
                   b.kind == hub::NotesBlock::ListItem);
    if (utf8_in) HUB_FUZZ_CHECK(hub::text::is_valid_utf8(b.text));
    HUB_FUZZ_CHECK(!hub::text::is_blank(b.text));
  }
  return 0;
}
