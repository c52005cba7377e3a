#include "platform/session_bus.h"

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace hub::platform {

namespace {

// libdbus sets up its global locks on first use with a check it does not synchronise, so two threads
// that reach it at once (two reveals, a reveal and a notification) could each see them half made. Its
// thread support is set up once, before any other libdbus call, behind std::call_once instead.
void prepare_libdbus() {
  static std::once_flag once;
  std::call_once(once, [] { dbus_threads_init_default(); });
}

// Whether libdbus can read the address list, and none of its entries autolaunches a bus.
bool is_usable_address(const char* address) {
  DBusAddressEntry** entries = nullptr;
  int count = 0;
  DBusError err;
  dbus_error_init(&err);
  const bool parsed = dbus_parse_address(address, &entries, &count, &err) != 0;
  dbus_error_free(&err);
  if (!parsed) return false;
  bool usable = count > 0;
  for (int i = 0; i < count; ++i) {
    const char* method = dbus_address_entry_get_method(entries[i]);
    if (method == nullptr || std::strcmp(method, "autolaunch") == 0) usable = false;
  }
  dbus_address_entries_free(entries);
  return usable;
}

}  // namespace

std::optional<std::string> session_bus_address() {
  prepare_libdbus();
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    if (!is_usable_address(address)) return std::nullopt;
    return std::string(address);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  const std::string socket = std::string(runtime) + "/bus";
  struct stat st {};
  if (::lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
    return std::nullopt;
  char* escaped = dbus_address_escape_value(socket.c_str());
  if (escaped == nullptr) return std::nullopt;
  std::string address = std::string("unix:path=") + escaped;
  dbus_free(escaped);
  return address;
}

}  // namespace hub::platform
