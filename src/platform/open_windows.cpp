// Opening files, programs and links through the shell, and Explorer with a file selected.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <system_error>

#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/win32.h"

namespace hub::platform {

namespace {

// The texts ShellExecute gives through hInstApp when GetLastError says nothing useful.
std::string shell_error_text(INT_PTR code) {
  switch (code) {
    case SE_ERR_FNF:
      return "the file was not found";
    case SE_ERR_PNF:
      return "the path was not found";
    case SE_ERR_ACCESSDENIED:
      return "access was denied";
    case SE_ERR_OOM:
      return "out of memory";
    case SE_ERR_SHARE:
      return "a sharing violation occurred";
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return "no program is associated with this kind of file";
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return "the program did not answer the request";
    case SE_ERR_DLLNOTFOUND:
      return "a library the program needs was not found";
    default:
      return "the launch failed (code " + std::to_string(code) + ")";
  }
}

// The shell's "open" on the target, returning once the launch has finished (SEE_MASK_NOASYNC); the
// started program itself is not waited for. No error dialog: failures come back as text.
Result<void> shell_open(const std::wstring& target) {
  if (target.empty() || target.find(L'\0') != std::wstring::npos) return make_error("nothing to open");
  win32::ComApartment com;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (::ShellExecuteExW(&info)) return Ok{};
  const DWORD err = ::GetLastError();
  const auto code = reinterpret_cast<INT_PTR>(info.hInstApp);
  if (code > 0 && code <= 32 &&
      (err == ERROR_SUCCESS || code == SE_ERR_NOASSOC || code == SE_ERR_ASSOCINCOMPLETE)) {
    return make_error(shell_error_text(code));
  }
  return make_error(win32::error_text(err));
}

}  // namespace

Result<void> open_with_default_handler(const std::string& target) {
  return shell_open(win32::widen(target));
}

Result<void> launch_program(const fs::path& path) {
  // The shell starts a program as it would from Explorer (its own window, its own process group);
  // anything else goes to the program associated with it.
  return shell_open(path.wstring());
}

void reveal_in_file_manager(const fs::path& file) {
  std::error_code ec;
  fs::path absolute = fs::absolute(file, ec);
  if (ec) absolute = file;
  // Explorer by its full path in the Windows folder: a search by name would look in the working folder
  // first, where anything can lie.
  const std::wstring windows = win32::windows_directory();
  if (windows.empty()) return;
  const std::wstring explorer = (fs::path(windows) / L"explorer.exe").wstring();
  // One argument, "/select," and the path, quoted as a whole when it holds a blank.
  auto line = windows_command_line({win32::narrow(explorer), "/select," + win32::narrow(absolute.wstring())});
  if (!line) return;
  std::wstring command = win32::widen(*line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(explorer.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return;  // dropped, as the caller asked
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

}  // namespace hub::platform
