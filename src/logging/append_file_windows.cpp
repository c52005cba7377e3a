#include "logging/append_file.h"

#include <windows.h>

#include <limits>

#include "platform/win32.h"

namespace hub::log {

namespace win32 = platform::win32;

Result<AppendHandle> open_append(const std::filesystem::path& path) {
  // Append access without write access: the system puts every write at the current end of the file,
  // whoever else appends. Shared for reading, writing and deleting, as another Hub or a reader needs.
  HANDLE h = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return Error{"can't open " + win32::narrow(path.wstring()) + ": " + win32::last_error_text()};
  }
  return win32::handle_to_int(h);
}

bool append_all(AppendHandle file, std::string_view data) noexcept {
  HANDLE h = win32::int_to_handle(file);
  while (!data.empty()) {
    const DWORD chunk = data.size() > std::numeric_limits<DWORD>::max() / 2
                            ? std::numeric_limits<DWORD>::max() / 2
                            : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(h, data.data(), chunk, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

void close_append(AppendHandle file) noexcept {
  if (file != NO_APPEND_FILE) ::CloseHandle(win32::int_to_handle(file));
}

}  // namespace hub::log
