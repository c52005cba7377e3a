#include "platform/environment.h"

#include <windows.h>

#include "platform/win32.h"
#include "text/unicode.h"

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

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(win32::widen(utf8));
}

std::string path_utf8(const std::filesystem::path& path) {
  return win32::narrow(path.native());
}

std::optional<std::string> path_utf8_exact(const std::filesystem::path& path) {
  // An unpaired surrogate keeps a form that no UTF-8 check accepts.
  std::string text = win32::narrow_keeping_invalid(path.native());
  if (!text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace hub::platform
