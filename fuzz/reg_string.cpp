// Registry string decoding: the first byte picks the value type, the rest are the value's bytes.
// No crash; a decoded string is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <string>
#include "check.h"

#include "installed_apps/uninstall_source.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  hub::RegValue value;
  value.type = data[0] % 8;
  value.bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto text = hub::decode_reg_string(value);
  if (text) HUB_FUZZ_CHECK(hub::text::is_valid_utf8(*text));
  return 0;
}
