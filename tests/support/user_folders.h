#pragma once
// The user's folders that the Hub asks the system for (platform/platform.h), pointed at a test's own
// folder for a scope the way the user could move them, and given back at its end:
//
//   folder           Linux                                         Windows (the user's shell folder)
//   local_app_data   XDG_DATA_HOME                                 "Local AppData"
//   roaming_app_data XDG_CONFIG_HOME                               "AppData"
//   desktop          XDG_DESKTOP_DIR in $XDG_CONFIG_HOME/user-dirs.dirs  "Desktop"
//   downloads        XDG_DOWNLOAD_DIR in the same file              the Downloads folder
//   temp             TMPDIR                                        TMP (the process's own variable,
//                                                                  which GetTempPathW reads first)
//
// Windows keeps the shell folders in the user's registry (HKCU\...\Explorer\User Shell Folders), which
// every process of the user reads: the Windows test programs that link this (its own library there)
// take a lock that no other of them runs beside (windows/CMakeLists.txt), and what one moves is put
// back by the next when it ended with them moved (support/prefix_state_windows.h). On Linux they are
// the process's own, and desktop and downloads need XDG_CONFIG_HOME to be set. The system's part is in
// user_folders_linux.cpp and user_folders_windows.cpp.

#include <filesystem>
#include <optional>
#include <string>

namespace hub::test {

enum class UserFolder { local_app_data, roaming_app_data, desktop, downloads, temp };

// What names the folder now (a variable's value, a line of user-dirs.dirs, a registry value), nullopt
// when nothing does; and setting it (nullopt removes it).
std::optional<std::string> user_folder_setting(UserFolder folder);
void set_user_folder_setting(UserFolder folder, const std::optional<std::string>& setting);
// The setting that names `path`.
std::string user_folder_setting_for(UserFolder folder, const std::filesystem::path& path);

// While a process has moved folders that other processes see too (from the first hold to the last
// release): on Windows, what they were is recorded for the next program to put back should this one
// end before it has; nothing on Linux.
void hold_user_folders();
void release_user_folders();

class ScopedUserFolder {
 public:
  ScopedUserFolder(UserFolder folder, const std::filesystem::path& path)
      : folder_(folder), previous_(user_folder_setting(folder)) {
    set_user_folder_setting(folder_, user_folder_setting_for(folder_, path));
  }
  ~ScopedUserFolder() { set_user_folder_setting(folder_, previous_); }
  ScopedUserFolder(const ScopedUserFolder&) = delete;
  ScopedUserFolder& operator=(const ScopedUserFolder&) = delete;

 private:
  struct Held {
    Held() { hold_user_folders(); }
    ~Held() { release_user_folders(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
  };
  Held held_;  // first: taken before the setting is read, released after it is given back
  UserFolder folder_;
  std::optional<std::string> previous_;
};

}  // namespace hub::test
