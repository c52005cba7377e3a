// Opening files, programs and links with the desktop's own tools (xdg-utils, the FileManager1 D-Bus
// interface), always as argument vectors.

#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/process.h"

namespace hub::platform {

namespace {

// A target that starts with '-' would read as an option: as a relative path it means the same with "./".
std::string not_an_option(std::string target) {
  if (!target.empty() && target.front() == '-') target.insert(0, "./");
  return target;
}

bool is_executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Started and left to run; a background thread collects its exit.
bool start_unwaited(const std::vector<std::string>& argv) {
  auto child = spawn_process(argv);
  if (!child) return false;
  reap_in_background(*child);
  return true;
}

}  // namespace

Result<void> open_with_default_handler(const std::string& target) {
  auto status = run_and_wait({"xdg-open", not_an_option(target)});
  if (!status) return make_error("cannot start xdg-open: " + status.error());
  if (!status->success()) return make_error("xdg-open " + describe(*status));
  return Ok{};
}

Result<void> launch_program(const fs::path& path) {
  if (!is_executable_file(path)) return open_with_default_handler(path.string());
  SpawnOptions options;
  options.search_path = false;
  options.new_session = true;
  auto child = spawn_process({path.string()}, options);
  if (!child) return make_error(child.error());
  reap_in_background(*child);
  return Ok{};
}

void reveal_in_file_manager(const fs::path& file) {
  std::error_code ec;
  fs::path absolute = fs::absolute(file, ec);
  if (ec) absolute = file;
  const bool asked =
      start_unwaited({"dbus-send", "--session", "--dest=org.freedesktop.FileManager1", "--type=method_call",
                      "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                      "array:string:" + file_uri(absolute), "string:"});
  if (!asked) (void)start_unwaited({"xdg-open", not_an_option(absolute.parent_path().string())});
}

}  // namespace hub::platform
