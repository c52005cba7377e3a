// Opening files, programs and links with the desktop's own tools (xdg-utils, the FileManager1 D-Bus
// interface), always as argument vectors, and never so that a session bus is started for them.

#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/session_bus.h"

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

// xdg-open with the target. xdg-open asks the session bus which desktop runs, and what it starts may use
// the bus too: without a bus that is known, libdbus and GLib would then autolaunch one for the display,
// which outlives the Hub. So the child gets an address that names no bus at all instead.
std::vector<std::string> xdg_open(const std::string& target) {
  std::vector<std::string> argv;
  if (!session_bus_address()) argv = {"env", "DBUS_SESSION_BUS_ADDRESS=disabled:"};
  argv.push_back("xdg-open");
  argv.push_back(not_an_option(target));
  return argv;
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
  auto status = run_and_wait(xdg_open(target));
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
  // Only over a bus that is known, and at its address: dbus-send looking for the session bus itself
  // would, without one, start a bus for the display that outlives the Hub.
  const std::optional<std::string> bus = session_bus_address();
  const bool asked =
      bus && start_unwaited({"dbus-send", "--bus=" + *bus, "--dest=org.freedesktop.FileManager1",
                             "--type=method_call", "/org/freedesktop/FileManager1",
                             "org.freedesktop.FileManager1.ShowItems", "array:string:" + file_uri(absolute),
                             "string:"});
  if (!asked) (void)start_unwaited(xdg_open(absolute.parent_path().string()));
}

}  // namespace hub::platform
