// The crash-report address: no crash, and an accepted address has the parts its envelope URL is built
// from (an https scheme, 32 hex digits of key, a host, a decimal project).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <string_view>
#include "check.h"

#include "logging/crash_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto dsn = hub::crash::parse_dsn(text);
  if (!dsn.ok()) return 0;
  const auto& d = dsn.value();
  HUB_FUZZ_CHECK(d.scheme == "https" && d.public_key.size() == 32 && !d.host.empty() && !d.project.empty());
  for (char c : d.public_key) HUB_FUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(c)));
  for (char c : d.project) HUB_FUZZ_CHECK(std::isdigit(static_cast<unsigned char>(c)));
  (void)d.envelope_url();
  return 0;
}
