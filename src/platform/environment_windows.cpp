#include "platform/environment.h"

#include <windows.h>

#include "platform/win32.h"

namespace hub::platform {

std::optional<std::string> env_value(std::string_view name) {
  const std::wstring wide_name = win32::widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n =
        ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      // 0 is also the length of a value that is set and empty.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return win32::narrow(value);
    }
    value.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
}

std::string path_utf8(const std::filesystem::path& path) {
  return win32::narrow(path.native());
}

}  // namespace hub::platform
