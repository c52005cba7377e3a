#include "platform/session_bus.h"

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace hub::platform {

namespace {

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
