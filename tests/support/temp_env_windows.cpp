// The Windows part of temp_env.h: CreateDirectoryW under a random name, and both the C runtime's copy
// of the environment (_wputenv_s) and the process environment (SetEnvironmentVariableW).
#include <windows.h>

#include <random>
#include <stdexcept>
#include <string>

#include "support/temp_env.h"

namespace hub::test {

namespace {

std::wstring wide(std::string_view s) {
  std::wstring w(s.size() * 2 + 1, L'\0');
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                      static_cast<int>(w.size()));
  w.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return w;
}

}  // namespace

std::filesystem::path make_temp_dir(std::string_view prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name(prefix.begin(), prefix.end());
    for (int i = 0; i < 8; ++i) name += L"abcdefghijklmnopqrstuvwxyz0123456789"[rd() % 36];
    const std::filesystem::path p = base / name;
    if (::CreateDirectoryW(p.c_str(), nullptr)) return p;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  // _wputenv_s with an empty value removes the variable, as an unset one.
  (void)::_wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
  (void)::SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

}  // namespace hub::test
