#pragma once
// The Windows form of the shared test helpers (tests/support/temp_env.h): a temporary folder that
// removes itself, an environment variable set for a scope, and reading a whole file.

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace hub::test {

// A fresh folder "<prefix>XXXXXXXX" in the system's temporary folder, removed with everything in it
// at the end of its scope.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix) {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::wstring name(prefix.begin(), prefix.end());
      for (int i = 0; i < 8; ++i) name += L"abcdefghijklmnopqrstuvwxyz0123456789"[rd() % 36];
      const std::filesystem::path p = base / name;
      if (::CreateDirectoryW(p.c_str(), nullptr)) {
        path_ = p;
        return;
      }
      if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot create a temporary folder");
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, nullopt) one environment variable for the scope and restores its previous value,
// or its absence, at the end. Names and values are UTF-8; both the C runtime's copy (getenv) and the
// process environment (GetEnvironmentVariableW, child processes) change.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    assign(value);
  }
  ~ScopedEnv() { assign(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static std::wstring wide(std::string_view s) {
    std::wstring w(s.size() * 2 + 1, L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                        static_cast<int>(w.size()));
    w.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return w;
  }
  void assign(const std::optional<std::string>& value) {
    // _wputenv_s with an empty value removes the variable, as an unset one.
    (void)::_wputenv_s(wide(name_).c_str(), value ? wide(*value).c_str() : L"");
    (void)::SetEnvironmentVariableW(wide(name_).c_str(), value ? wide(*value).c_str() : nullptr);
  }

  std::string name_;
  std::optional<std::string> old_;
};

// The whole file, byte for byte; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace hub::test
