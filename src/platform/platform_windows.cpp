// Known folders, the Hub's private temporary folder, thread names, fail-fast and the process on Windows.

#include "platform/platform.h"

#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "core/hub_info.h"
#include "platform/win32.h"

namespace hub::platform {

namespace {

// SHGetKnownFolderPath with no flags and no token: the folder of the current user, verified to exist.
std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
  std::optional<fs::path> out;
  if (SUCCEEDED(hr) && raw != nullptr && *raw != L'\0') out = fs::path(raw);
  ::CoTaskMemFree(raw);
  return out;
}

// The token's user and owner SIDs (the owner of new objects: an elevated administrator's new files
// belong to the Administrators group).
class ProcessIdentity {
 public:
  ProcessIdentity() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    user_ = query(token, TokenUser);
    owner_ = query(token, TokenOwner);
    ::CloseHandle(token);
  }

  PSID user() const noexcept {
    return user_.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid;
  }
  PSID owner() const noexcept {
    return owner_.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(owner_.data())->Owner;
  }
  bool is_ours(PSID sid) const noexcept {
    if (sid == nullptr) return false;
    return (user() != nullptr && ::EqualSid(sid, user())) || (owner() != nullptr && ::EqualSid(sid, owner()));
  }

 private:
  static std::string query(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    (void)::GetTokenInformation(token, what, nullptr, 0, &size);
    if (size == 0) return {};
    std::string buffer(size, '\0');
    if (!::GetTokenInformation(token, what, buffer.data(), size, &size)) return {};
    return buffer;
  }

  std::string user_;
  std::string owner_;
};

// Ours to use: a real directory (not a junction or other reparse point) whose owner is this user.
bool is_private_dir(const fs::path& p, const ProcessIdentity& me) {
  const DWORD attributes = ::GetFileAttributesW(p.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD rc = ::GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                           nullptr, nullptr, nullptr, &sd);
  if (rc != ERROR_SUCCESS) return false;
  const bool ours = me.is_ours(owner);
  ::LocalFree(sd);
  return ours;
}

// Creates the folder with the private descriptor: ERROR_SUCCESS when this call made it, else why not.
DWORD create_private(const fs::path& p) {
  const win32::PrivateDescriptor sd;
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.lpSecurityDescriptor = sd.get();
  sa.bInheritHandle = FALSE;
  if (::CreateDirectoryW(p.c_str(), sd.get() != nullptr ? &sa : nullptr)) return ERROR_SUCCESS;
  return ::GetLastError();
}

std::wstring random_suffix() {
  static constexpr wchar_t LETTERS[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::wstring s;
  for (int i = 0; i < 8; ++i) s += LETTERS[rd() % 36];
  return s;
}

}  // namespace

std::optional<fs::path> local_app_data() {
  return known_folder(FOLDERID_LocalAppData);
}
std::optional<fs::path> roaming_app_data() {
  return known_folder(FOLDERID_RoamingAppData);
}
std::optional<fs::path> downloads_dir() {
  return known_folder(FOLDERID_Downloads);
}
std::optional<fs::path> desktop_dir() {
  return known_folder(FOLDERID_Desktop);
}
std::optional<fs::path> profile_dir() {
  return known_folder(FOLDERID_Profile);
}

fs::path system_temp_dir() {
  // The system's answer at whatever length it gives (a larger buffer when it asks for one); where it
  // gives none, the Temp folder of the Windows folder, wherever that is.
  std::wstring path(MAX_PATH + 2, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = ::GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    if (n == 0) break;
    if (n < path.size()) {
      path.resize(n);
      // "C:\Users\name\AppData\Local\Temp\": the trailing separator goes, a drive root keeps it.
      while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
      return fs::path(path);
    }
    path.resize(n);  // the size it needs, the terminating NUL included
  }
  const std::wstring windows = win32::windows_directory();
  if (windows.empty()) return {};  // no folder at all: never one relative to the working folder
  return fs::path(windows) / L"Temp";
}

Result<fs::path> make_private_temp_dir(const fs::path& base) {
  std::error_code ec;
  fs::create_directories(base, ec);  // usually there already; a failure shows below
  const ProcessIdentity me;

  const fs::path preferred = base / fs::path(std::u8string(HUB_FOLDER_NAME.begin(), HUB_FOLDER_NAME.end()));
  if (const DWORD made = create_private(preferred); made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS) {
    if (is_private_dir(preferred, me)) return preferred;
  }

  // The name is taken by something that is not our folder (a junction, a file, another user's folder):
  // use a fresh folder of our own instead.
  DWORD last = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / (preferred.filename().wstring() + L"-" + random_suffix());
    last = create_private(candidate);
    if (last == ERROR_SUCCESS) return candidate;
    if (last != ERROR_ALREADY_EXISTS) break;
  }
  return make_error("cannot create a temporary folder in " + win32::narrow(base.wstring()) + ": " +
                    win32::error_text(last));
}

Result<fs::path> hub_temp_dir() {
  static std::mutex mutex;
  static std::optional<fs::path> made;
  std::lock_guard lock(mutex);
  if (made && is_private_dir(*made, ProcessIdentity())) return *made;
  const fs::path base = system_temp_dir();
  if (base.empty()) return make_error("the system names no temporary folder");
  auto r = make_private_temp_dir(base);
  if (r) made = r.value();
  return r;
}

void set_current_thread_name(std::string_view name) {
  // SetThreadDescription exists from Windows 10 1607 on; older systems keep no thread names.
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr) return;
  const std::wstring wide = win32::widen(name);
  (void)set_description(::GetCurrentThread(), wide.c_str());
}

void fail_fast() noexcept {
  // __fastfail(FAST_FAIL_FATAL_APP_EXIT): a non-continuable exception that no handler sees; the
  // process ends with STATUS_STACK_BUFFER_OVERRUN. (mingw has no intrinsic for it.)
  __asm__ volatile("int $0x29" : : "c"(7) : "memory");
  ::TerminateProcess(::GetCurrentProcess(), 0xC0000409);
  for (;;) {
  }
}

std::uint32_t current_process_id() noexcept {
  return ::GetCurrentProcessId();
}

void ignore_broken_pipe_signal() noexcept {
  // A send on a closed connection fails with WSAECONNRESET or WSAECONNABORTED; nothing is raised.
}

void restrict_library_search() noexcept {
  (void)::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::size_t longest_file_name(const fs::path& folder) {
  // The volume that holds the folder (or would hold it), then its file system's longest component.
  std::wstring volume(MAX_PATH + 1, L'\0');
  DWORD longest = 0;
  if (::GetVolumePathNameW(folder.c_str(), volume.data(), static_cast<DWORD>(volume.size())) &&
      ::GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, &longest, nullptr, nullptr, 0) &&
      longest > 0) {
    return longest;
  }
  return 255;
}

}  // namespace hub::platform
