#pragma once
// The environment and path texts in UTF-8, whatever the system's own encoding. On Windows the C
// runtime's getenv and a path's narrow forms go through the ANSI code page, which loses every
// character it lacks (a Cyrillic user name, for one); these go through UTF-16 there.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hub::platform {

// The variable's value (nullopt when unset). Windows: GetEnvironmentVariableW, as UTF-8 (an unpaired
// surrogate becomes U+FFFD). Here: getenv, the bytes as they are.
std::optional<std::string> env_value(std::string_view name);
// The variable's value when it is set and not empty; nullopt otherwise.
inline std::optional<std::string> env_value_set(std::string_view name) {
  std::optional<std::string> v = env_value(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

// A UTF-8 text as a path. Windows: through UTF-16 (each invalid sequence becomes U+FFFD). Here: the
// bytes as they are.
std::filesystem::path path_from_utf8(std::string_view utf8);

// The path as UTF-8 text, for log lines and messages. Windows: from its UTF-16 form (an unpaired
// surrogate becomes U+FFFD). Here: the bytes as they are, which need not be valid UTF-8.
std::string path_utf8(const std::filesystem::path& path);

// The path as UTF-8 text when it is valid Unicode, for comparing names (a lossy form could match a name
// it is not); none otherwise (Windows: an unpaired surrogate; here: bytes that are not valid UTF-8).
std::optional<std::string> path_utf8_exact(const std::filesystem::path& path);

}  // namespace hub::platform
