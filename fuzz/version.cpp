// Version parsing and ordering. The input is split at NUL bytes into up to three version texts; for the
// ones that parse, the order must be a total order consistent with equality:
//   reflexive (a == a), antisymmetric (a < b exactly when b > a), transitive over the triple, and two
//   versions compare equal exactly when their canonical texts are equal.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "check.h"

#include "version/version.h"

namespace {

std::string canonical(const hub::ParsedVersion& v) {
  std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre_release.empty()) s += "-" + v.pre_release;
  if (!v.build.empty()) s += "+" + v.build;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<hub::ParsedVersion> vs;
  std::size_t start = 0;
  for (int i = 0; i < 3 && start <= all.size(); ++i) {
    const std::size_t nul = all.find('\0', start);
    const std::string_view part =
        all.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start);
    if (auto v = hub::parse_version(part)) {
      // A parsed version's canonical text parses back to the same version.
      const auto again = hub::parse_version(canonical(*v));
      HUB_FUZZ_CHECK(again.has_value() && *again == *v);
      vs.push_back(std::move(*v));
    }
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  for (const auto& a : vs) {
    HUB_FUZZ_CHECK(hub::compare_versions(a, a) == std::strong_ordering::equal);
    for (const auto& b : vs) {
      const auto ab = hub::compare_versions(a, b);
      const auto ba = hub::compare_versions(b, a);
      HUB_FUZZ_CHECK((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
      HUB_FUZZ_CHECK((ab == 0) == (canonical(a) == canonical(b)));
      for (const auto& c : vs) {
        const auto bc = hub::compare_versions(b, c);
        if (ab <= 0 && bc <= 0) HUB_FUZZ_CHECK(hub::compare_versions(a, c) <= 0);
        if (ab >= 0 && bc >= 0) HUB_FUZZ_CHECK(hub::compare_versions(a, c) >= 0);
      }
    }
  }
  return 0;
}
