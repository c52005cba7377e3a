// Installer starts on Windows: CreateProcessW with the argument words quoted by the command-line rules;
// when Windows answers ERROR_ELEVATION_REQUIRED (the installer's manifest asks for administrator
// rights), the start goes through the shell's "runas" verb, which shows the elevation prompt.

#include "platform/installer_launch.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32.h"

namespace hub::platform {
namespace {

// The requested operation requires elevation (winerror.h; not in every SDK's headers).
constexpr unsigned long ELEVATION_REQUIRED = 740;

class WindowsInstallerLauncher final : public InstallerLauncher {
 public:
  InstallerStart start(const std::filesystem::path& installer,
                       const std::vector<std::string>& words) override {
    std::vector<std::string> argv;
    argv.reserve(words.size() + 1);
    argv.push_back(win32::narrow(installer.wstring()));
    argv.insert(argv.end(), words.begin(), words.end());
    SpawnOptions options;
    options.search_path = false;
    unsigned long code = 0;
    auto child = win32::spawn_child(argv, options, code);
    InstallerStart out;
    if (child) {
      out.kind = InstallerStart::Kind::Started;
      out.child = *child;
    } else if (code == ELEVATION_REQUIRED) {
      out.kind = InstallerStart::Kind::ElevationRequired;
    } else {
      out.kind = InstallerStart::Kind::Failed;
      out.error = child.error();
    }
    return out;
  }

  ElevatedLaunch run_elevated(const std::filesystem::path& installer, const std::string& arguments) override {
    // The shell's verbs run through COM: a single-threaded apartment without OLE 1 DDE, for this call.
    win32::ComApartment com;
    const std::wstring file = installer.wstring();
    const std::wstring parameters = win32::widen(arguments);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;  // 0x140
    info.hwnd = nullptr;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters =
        parameters.empty() ? nullptr : parameters.c_str();  // one text, parsed by the installer
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOWNORMAL;
    ElevatedLaunch out;
    if (!::ShellExecuteExW(&info)) {
      const DWORD err = ::GetLastError();
      out.kind = err == ERROR_CANCELLED ? ElevatedLaunch::Kind::Declined : ElevatedLaunch::Kind::Failed;
      if (err != ERROR_CANCELLED) out.error = win32::error_text(err);
      return out;
    }
    if (info.hProcess == nullptr) {
      out.kind = ElevatedLaunch::Kind::Untracked;
      return out;
    }
    out.kind = ElevatedLaunch::Kind::Finished;
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(info.hProcess, &code)) out.exit_code = code;
    ::CloseHandle(info.hProcess);
    return out;
  }
};

}  // namespace

InstallerLauncher& system_installer_launcher() {
  static WindowsInstallerLauncher launcher;
  return launcher;
}

}  // namespace hub::platform
