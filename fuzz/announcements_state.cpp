// The announcements state file on arbitrary bytes: no crash; an accepted state written out in the file's
// layout reads back as the same state, and its text is written the same way again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "announcements/state.h"
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto state = hub::announcements::parse_announcements_state(text);
  if (!state) return 0;
  const std::string written = hub::announcements::format_announcements_state(*state);
  const auto again = hub::announcements::parse_announcements_state(written);
  HUB_FUZZ_CHECK(again.has_value() && *again == *state);
  HUB_FUZZ_CHECK(hub::announcements::format_announcements_state(*again) == written);
  return 0;
}
