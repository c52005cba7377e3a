#include "logging/crash_report.h"

#include <windows.h>

#include <fmt/format.h>

#include "platform/win32.h"

namespace hub::crash {

// Each frame as "module(+0x1f2e) [0x7ff6c1e2a3b4]": the module's path and the offset inside it (the
// build carries no symbols the system could name), in the form the report's frame parser reads; an
// address outside every module has no text.
void capture_stack(std::vector<std::string>& symbols, std::vector<std::uintptr_t>& addresses) noexcept {
  try {
    void* frames[64];
    const USHORT n = ::RtlCaptureStackBackTrace(0, 64, frames, nullptr);
    for (USHORT i = 0; i < n; ++i) {
      const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
      std::string text;
      HMODULE module = nullptr;
      if (::GetModuleHandleExW(
              GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
              static_cast<LPCWSTR>(frames[i]), &module)) {
        std::wstring name(MAX_PATH, L'\0');
        const DWORD length = ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        name.resize(length);
        text = fmt::format("{}(+0x{:x}) [0x{:x}]", platform::win32::narrow(name),
                           address - reinterpret_cast<std::uintptr_t>(module), address);
      }
      addresses.push_back(address);
      symbols.push_back(std::move(text));
    }
  } catch (...) {
  }
}

}  // namespace hub::crash
