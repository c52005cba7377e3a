// The Windows part of user_folders.h: the user's shell folders in the registry, which
// SHGetKnownFolderPath reads on every call, changed through the record of prefix_state_windows.h so
// that a program ended while it has them moved leaves them to the next one to put back.
#include <windows.h>

#include "support/user_folders.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/win32.h"
#include "support/prefix_state_windows.h"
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

struct Holds {
  std::mutex mutex;
  int count = 0;
  std::unique_ptr<prefix_state::Hold> hold;
};
Holds& holds() {
  static Holds h;
  return h;
}

}  // namespace

void hold_user_folders() {
  Holds& h = holds();
  const std::lock_guard lock(h.mutex);
  if (h.count == 0) h.hold = std::make_unique<prefix_state::Hold>();
  ++h.count;
}

void release_user_folders() {
  Holds& h = holds();
  const std::lock_guard lock(h.mutex);
  if (--h.count == 0) h.hold.reset();
}

std::optional<std::string> user_folder_setting(UserFolder folder) {
  if (folder == UserFolder::temp) {
    std::wstring value(32768, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(L"TMP", value.data(), static_cast<DWORD>(value.size()));
    if (n == 0 || n >= value.size()) return std::nullopt;
    value.resize(n);
    return platform::win32::narrow(value);
  }
  const auto setting = prefix_state::value(HKEY_CURRENT_USER, SHELL_FOLDERS, value_name(folder));
  if (!setting) return std::nullopt;
  return platform::win32::narrow(setting->data);
}

void set_user_folder_setting(UserFolder folder, const std::optional<std::string>& setting) {
  if (folder == UserFolder::temp) {
    set_env("TMP", setting);
    return;
  }
  std::optional<prefix_state::Setting> value;
  // REG_EXPAND_SZ, as Windows keeps these (its own values read "%USERPROFILE%\...").
  if (setting) value = prefix_state::Setting{REG_EXPAND_SZ, platform::win32::widen(*setting)};
  prefix_state::set_value(HKEY_CURRENT_USER, SHELL_FOLDERS, value_name(folder), value);
}

std::string user_folder_setting_for(UserFolder, const std::filesystem::path& path) {
  return platform::win32::narrow(path.wstring());
}

}  // namespace hub::test
