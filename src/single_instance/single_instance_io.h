#pragma once
// Inside the single-instance guard: the protocol over a connected socket (single_instance.cpp), built
// on the system's few socket calls (single_instance_<system>.cpp). A socket is passed as its handle.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "single_instance/single_instance.h"

namespace hub::single_instance::detail {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, rounded up; 0 once it has passed.
int millis_until(Clock::time_point deadline);

// The system's part.
// Waits until the socket is readable (or has failed) until the deadline; false on time-out or error.
bool wait_readable(std::intptr_t s, Clock::time_point deadline);
// Receives up to n bytes: how many came, 0 at the end of the stream, -1 on an error.
long receive_some(std::intptr_t s, char* buf, std::size_t n);
// Sends all the bytes; false on an error.
bool send_all(std::intptr_t s, std::string_view bytes);
// Sets the socket's receive time-out to LINE_DEADLINE (a failure is ignored).
void set_receive_timeout(std::intptr_t s);

// The portable part.
// One protocol line: bytes up to and including the first LF, or up to the end of the stream. Fails on
// an error, when the whole line has not arrived within LINE_DEADLINE, or when MAX_LINE_BYTES bytes came
// without a LF (so a peer can neither hold the listener with a slow drip nor make it buffer without end).
std::optional<std::string> read_line(std::intptr_t s);
// Serves the request on an accepted connection: a "show" line queues one ShowRequest and is answered "ok".
void serve_connection(std::intptr_t conn, ShowSender& sender);
// Asks over a connected, blocking socket for the window; true only when the answer was "ok".
bool ask_to_show(std::intptr_t conn);

}  // namespace hub::single_instance::detail
