// The Windows part of process_threads.h: a Toolhelp snapshot of the system's threads, this process's
// among them, and each one's description (SetThreadDescription's name).
#include <windows.h>
#include <tlhelp32.h>

#include "support/process_threads.h"

#include <functional>

namespace hub::test {

namespace {

// Calls `each` with the id of every thread of this process; stops when it returns true.
bool any_thread(const std::function<bool(DWORD)>& each) {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  const DWORD me = ::GetCurrentProcessId();
  for (BOOL more = ::Thread32First(snapshot, &entry); more && !found;
       more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == me) found = each(entry.th32ThreadID);
  }
  ::CloseHandle(snapshot);
  return found;
}

std::string utf8(const wchar_t* w) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<std::size_t>(n - 1));
  return s;
}

}  // namespace

std::size_t thread_count() {
  std::size_t n = 0;
  any_thread([&](DWORD) {
    ++n;
    return false;
  });
  return n;
}

bool has_thread_named(const std::string& name) {
  // Not in every kernel32 (nor in every SDK's headers): looked up as Windows 10 has it.
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get_description = reinterpret_cast<GetThreadDescriptionFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get_description == nullptr) return false;
  return any_thread([&](DWORD id) {
    const HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (thread == nullptr) return false;
    PWSTR description = nullptr;
    bool same = false;
    if (SUCCEEDED(get_description(thread, &description)) && description != nullptr) {
      same = utf8(description) == name;
      ::LocalFree(description);
    }
    ::CloseHandle(thread);
    return same;
  });
}

}  // namespace hub::test
