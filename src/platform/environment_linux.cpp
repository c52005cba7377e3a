/*
 * Linux side of the environment and path texts: getenv and native path bytes pass through
 * unchanged. Only path_utf8_exact checks that those bytes are valid UTF-8.
 */
#include "platform/environment.h"

#include <cstdlib>

#include "text/unicode.h"

namespace hub::platform {

std::optional<std::string> env_value(std::string_view name) {
  // getenv needs a NUL-terminated name, so the view is copied into a string first.
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::string(utf8));
}

std::string path_utf8(const std::filesystem::path& path) {
  return path.string();
}

std::optional<std::string> path_utf8_exact(const std::filesystem::path& path) {
  if (!text::is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

}  // namespace hub::platform
