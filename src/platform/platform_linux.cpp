// Folders, the Hub's private temporary folder, thread names and the process on Linux.

#include "platform/platform.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/posix_error.h"

namespace hub::platform {

namespace {

// An environment variable that holds an absolute path.
std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::optional<fs::path> passwd_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  fs::path p(found->pw_dir);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// One entry of user-dirs.dirs: KEY="$HOME/sub" or KEY="/absolute" (backslash escapes inside the quotes).
// The last definition wins, as when the file is read by a shell.
std::optional<fs::path> user_dir(std::string_view key) {
  auto config = roaming_app_data();
  if (!config) return std::nullopt;
  std::ifstream in(*config / "user-dirs.dirs", std::ios::binary);
  if (!in) return std::nullopt;
  std::optional<std::string> value;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view s(line);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.empty() || s.front() == '#') continue;
    if (s.size() <= key.size() || s.substr(0, key.size()) != key || s[key.size()] != '=') continue;
    s.remove_prefix(key.size() + 1);
    if (s.empty() || s.front() != '"') continue;
    s.remove_prefix(1);
    std::string v;
    bool closed = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size()) {
        v += s[++i];
      } else if (s[i] == '"') {
        closed = true;
        break;
      } else {
        v += s[i];
      }
    }
    if (closed) value = std::move(v);
  }
  if (!value) return std::nullopt;
  std::string_view v(*value);
  if (v == "$HOME" || v.substr(0, 6) == "$HOME/") {
    auto home = profile_dir();
    if (!home) return std::nullopt;
    v.remove_prefix(5);
    while (!v.empty() && v.front() == '/') v.remove_prefix(1);
    return v.empty() ? *home : *home / fs::path(v);
  }
  if (!v.empty() && v.front() == '/') return fs::path(v);
  return std::nullopt;  // relative paths are not allowed in this file
}

bool same_dir(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const bool eq = fs::equivalent(a, b, ec);
  if (!ec) return eq;
  return a.lexically_normal() == b.lexically_normal();
}

std::string uid_text() {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long>(::geteuid()));
  (void)ec;
  return std::string(digits, end);
}

// The folder is ours alone: a real directory (not a link), owned by us, with no access for others.
bool is_private_dir(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
         (st.st_mode & 0700) == 0700;
}

}  // namespace

std::optional<fs::path> local_app_data() {
  if (auto p = env_path("XDG_DATA_HOME")) return p;
  if (auto home = env_path("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> roaming_app_data() {
  if (auto p = env_path("XDG_CONFIG_HOME")) return p;
  if (auto home = env_path("HOME")) return *home / ".config";
  return std::nullopt;
}

std::optional<fs::path> profile_dir() {
  if (auto home = env_path("HOME"); home && is_dir(*home)) return home;
  return passwd_home();
}

std::optional<fs::path> desktop_dir() {
  auto dir = user_dir("XDG_DESKTOP_DIR");
  if (!dir || !is_dir(*dir)) return std::nullopt;
  if (auto home = profile_dir(); home && same_dir(*dir, *home)) return std::nullopt;
  return dir;
}

std::optional<fs::path> downloads_dir() {
  if (auto dir = user_dir("XDG_DOWNLOAD_DIR"); dir && is_dir(*dir)) return dir;
  if (auto home = profile_dir(); home && is_dir(*home / "Downloads")) return *home / "Downloads";
  return std::nullopt;
}

fs::path system_temp_dir() {
  if (auto p = env_path("TMPDIR")) return *p;
  return fs::path("/tmp");
}

Result<fs::path> make_private_temp_dir(const fs::path& base) {
  std::error_code ec;
  fs::create_directories(base, ec);  // usually there already; a failure shows below

  const fs::path preferred = base / ("BrindlecotHub-" + uid_text());
  if (::mkdir(preferred.c_str(), 0700) == 0) {
    ::chmod(preferred.c_str(), 0700);  // whatever the umask took away
    if (is_private_dir(preferred)) return preferred;
  } else if (errno == EEXIST && is_private_dir(preferred)) {
    return preferred;
  }

  // The name is taken by something that is not our private folder (a link, another user's folder,
  // one that others can read): use a fresh folder of our own instead.
  std::string pattern = (base / "BrindlecotHub-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    return make_error("cannot create a temporary folder in " + base.string() + ": " + errno_text(errno));
  }
  fs::path made(buf.data());
  ::chmod(made.c_str(), 0700);
  return made;
}

Result<fs::path> hub_temp_dir() {
  static std::mutex mutex;
  static std::optional<fs::path> made;
  std::lock_guard lock(mutex);
  if (made && is_private_dir(*made)) return *made;
  auto r = make_private_temp_dir(system_temp_dir());
  if (r) made = r.value();
  return r;
}

void set_current_thread_name(std::string_view name) {
  // The kernel keeps 15 bytes and the NUL.
  std::string cut(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

void fail_fast() noexcept {
  std::abort();
}

std::uint32_t current_process_id() noexcept {
  return static_cast<std::uint32_t>(::getpid());
}

void ignore_broken_pipe_signal() noexcept {
  std::signal(SIGPIPE, SIG_IGN);
}

void restrict_library_search() noexcept {}

std::size_t longest_file_name(const fs::path& folder) {
  const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : 255;
}

}  // namespace hub::platform
