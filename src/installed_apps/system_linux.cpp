// The uninstall entries where there is no Windows registry.

#include "installed_apps/uninstall_source.h"
#include "installed_apps/version_resource.h"

namespace hub {
namespace {

// Every query returns none, as if no uninstall key could be opened for reading.
class NoUninstallEntries final : public UninstallSource {
 public:
  std::optional<std::vector<std::u16string>> subkeys(UninstallKey) override { return std::nullopt; }
  std::optional<RegValue> value(UninstallKey, const std::u16string&, std::u16string_view) override {
    return std::nullopt;
  }
};

}  // namespace

UninstallSource& system_uninstall_source() {
  static NoUninstallEntries source;
  return source;
}

// Version information comes from the PE parser, the same instance pe_version_resource() returns.
VersionResource& system_version_resource() {
  return pe_version_resource();
}

}  // namespace hub
