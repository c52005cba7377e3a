#pragma once
// Small helpers of the Windows tests: where the helper programs are, paths as UTF-8, waiting for files.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/win32.h"
#include "support/temp_env.h"

namespace hub::test {

namespace fs = std::filesystem;

// The folder of the running test program, where the helper programs are built.
inline fs::path program_dir() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return fs::path(buffer).parent_path();
}

// Whether the program runs under Wine, whose ntdll alone exports wine_get_version.
inline bool under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A helper program beside the test program (name without ".exe").
inline fs::path helper(const char* name) {
  return program_dir() / (std::string(name) + ".exe");
}

inline std::string utf8(const fs::path& p) {
  return platform::win32::narrow(p.wstring());
}
inline fs::path from_utf8(std::string_view s) {
  return fs::path(platform::win32::widen(s));
}

// Waits up to `limit` for the file to exist with some content.
inline bool wait_for_file(const fs::path& p, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::error_code ec;
    if (fs::exists(p, ec) && fs::file_size(p, ec) > 0 && !ec) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The bytes of a hex text ("616263" gives "abc").
inline std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

}  // namespace hub::test
