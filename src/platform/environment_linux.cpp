#include "platform/environment.h"

#include <cstdlib>

namespace hub::platform {

std::optional<std::string> env_value(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string path_utf8(const std::filesystem::path& path) {
  return path.string();
}

}  // namespace hub::platform
