// The Windows part of user_folders.h: the user's shell folders in the registry, which
// SHGetKnownFolderPath reads on every call.
#include <windows.h>

#include "support/user_folders.h"

#include <stdexcept>

#include "platform/win32.h"
#include "support/temp_env.h"

namespace hub::test {

namespace {

const wchar_t* const SHELL_FOLDERS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

const wchar_t* value_name(UserFolder folder) {
  switch (folder) {
    case UserFolder::local_app_data:
      return L"Local AppData";
    case UserFolder::roaming_app_data:
      return L"AppData";
    case UserFolder::desktop:
      return L"Desktop";
    case UserFolder::downloads:
      return L"{374DE290-123F-4565-9164-39C4925E467B}";  // FOLDERID_Downloads
    case UserFolder::temp:
      break;  // a variable, not a shell folder
  }
  return L"";
}

class Key {
 public:
  Key() {
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, SHELL_FOLDERS, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      throw std::runtime_error("cannot open the user's shell folders");
    }
  }
  ~Key() { ::RegCloseKey(key_); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::optional<std::string> user_folder_setting(UserFolder folder) {
  if (folder == UserFolder::temp) {
    std::wstring value(32768, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(L"TMP", value.data(), static_cast<DWORD>(value.size()));
    if (n == 0 || n >= value.size()) return std::nullopt;
    value.resize(n);
    return platform::win32::narrow(value);
  }
  const Key key;
  DWORD size = 0;
  if (::RegQueryValueExW(key.get(), value_name(folder), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegQueryValueExW(key.get(), value_name(folder), nullptr, nullptr,
                         reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return platform::win32::narrow(value);
}

void set_user_folder_setting(UserFolder folder, const std::optional<std::string>& setting) {
  if (folder == UserFolder::temp) {
    set_env("TMP", setting);
    return;
  }
  const Key key;
  if (!setting) {
    ::RegDeleteValueW(key.get(), value_name(folder));
    return;
  }
  const std::wstring value = platform::win32::widen(*setting);
  // REG_EXPAND_SZ, as Windows keeps these (its own values read "%USERPROFILE%\...").
  if (::RegSetValueExW(key.get(), value_name(folder), 0, REG_EXPAND_SZ,
                       reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot move the user's shell folder");
  }
}

std::string user_folder_setting_for(UserFolder, const std::filesystem::path& path) {
  return platform::win32::narrow(path.wstring());
}

}  // namespace hub::test
