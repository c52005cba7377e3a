// The Linux part of user_folders.h: the XDG variables, and the lines of user-dirs.dirs.
#include "support/user_folders.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/temp_env.h"

namespace hub::test {

namespace {

// Desktop and downloads name keys of user-dirs.dirs; the others name environment variables. The
// final "" is reached by no listed enumerator.
const char* variable(UserFolder folder) {
  switch (folder) {
    case UserFolder::local_app_data:
      return "XDG_DATA_HOME";
    case UserFolder::roaming_app_data:
      return "XDG_CONFIG_HOME";
    case UserFolder::desktop:
      return "XDG_DESKTOP_DIR";
    case UserFolder::downloads:
      return "XDG_DOWNLOAD_DIR";
    case UserFolder::temp:
      return "TMPDIR";
  }
  return "";
}

bool in_user_dirs(UserFolder folder) {
  return folder == UserFolder::desktop || folder == UserFolder::downloads;
}

std::filesystem::path user_dirs_file() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // This throws when XDG_CONFIG_HOME is unset or not an absolute path.
  if (config == nullptr || *config != '/') throw std::logic_error("user-dirs.dirs needs XDG_CONFIG_HOME");
  return std::filesystem::path(config) / "user-dirs.dirs";
}

// The file's lines, less the one that sets `name`, and that one's value part.
std::vector<std::string> other_lines(const std::string& name, std::optional<std::string>* value) {
  std::vector<std::string> lines;
  std::ifstream in(user_dirs_file());
  for (std::string line; std::getline(in, line);) {
    // This is a prefix test. For example, the line XDG_DESKTOP_DIR="/tmp/d" yields the value
    // "/tmp/d" with its quotes kept. A missing file gives no lines and leaves value nullopt.
    if (line.rfind(name + "=", 0) == 0) {
      if (value != nullptr) *value = line.substr(name.size() + 1);
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace

std::optional<std::string> user_folder_setting(UserFolder folder) {
  std::optional<std::string> value;
  if (in_user_dirs(folder)) {
    other_lines(variable(folder), &value);
  } else if (const char* v = std::getenv(variable(folder))) {
    value = v;
  }
  return value;
}

void set_user_folder_setting(UserFolder folder, const std::optional<std::string>& setting) {
  if (!in_user_dirs(folder)) {
    set_env(variable(folder), setting);
    return;
  }
  // The other lines keep their order and the new line goes last. Nullopt leaves the key out, which
  // removes it.
  std::vector<std::string> lines = other_lines(variable(folder), nullptr);
  if (setting) lines.push_back(std::string(variable(folder)) + "=" + *setting);
  std::filesystem::create_directories(user_dirs_file().parent_path());
  std::ofstream out(user_dirs_file(), std::ios::trunc);
  for (const std::string& line : lines) out << line << '\n';
}

// The process's own variables and its own user-dirs.dirs: nothing another process sees.
void hold_user_folders() {}
void release_user_folders() {}

std::string user_folder_setting_for(UserFolder folder, const std::filesystem::path& path) {
  // Lines in user-dirs.dirs carry double-quoted paths, so /tmp/d becomes "/tmp/d"; variables take
  // the bare path.
  return in_user_dirs(folder) ? "\"" + path.string() + "\"" : path.string();
}

}  // namespace hub::test
