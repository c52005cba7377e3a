#pragma once
// The user's D-Bus session bus, as the Linux side of the OS layer finds it (only *_linux.cpp sources
// include this).

#include <optional>
#include <string>

namespace hub::platform {

// The address of the user's session bus when one is known: DBUS_SESSION_BUS_ADDRESS when it is set and
// not empty, else $XDG_RUNTIME_DIR/bus when that is a socket of the user's own (not a link), as libdbus
// itself looks for it. None otherwise, and none for an address that cannot be read or that names the
// "autolaunch:" transport: libdbus would then start a bus of its own for the display, which outlives
// the Hub. Whoever connects at the address found never makes libdbus look for a bus itself.
// The first call also readies libdbus for several threads: call this before any other libdbus call.
std::optional<std::string> session_bus_address();

}  // namespace hub::platform
