// The Linux part of temp_env.h: mkdtemp and setenv.
#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "support/temp_env.h"

namespace hub::test {

std::filesystem::path make_temp_dir(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  // When the system's temporary folder cannot be found, /tmp is used.
  if (ec) base = "/tmp";
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the new folder's path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  return pattern;
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  // The last argument 1 overwrites a value that is already set.
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace hub::test
