#pragma once
// Loopback TCP sockets for the test servers, one interface on every system; the system's part is in
// test_socket_linux.cpp and test_socket_windows.cpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hub::test {

// A socket: a file descriptor here, a SOCKET on Windows; kNoSocket for none.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A TCP socket listening on 127.0.0.1 at a port the system picks, which goes into `port`; kNoSocket on
// failure.
Socket listen_loopback(std::uint16_t& port);
// A TCP socket bound to 127.0.0.1 at a port the system picks (into `port`) that does not listen: while it
// is open, a connection to the port is refused and no other program can listen there. kNoSocket on
// failure.
Socket bind_loopback(std::uint16_t& port);
// The listener's next connection; kNoSocket on failure.
Socket accept_connection(Socket listener);
// Receives what has arrived, up to `size` bytes: the count, 0 at the end of the stream, < 0 on an error.
std::ptrdiff_t receive_some(Socket s, char* buffer, std::size_t size);
// Sends all of `data`; false when the connection failed.
bool send_all(Socket s, std::string_view data);
// Ends both directions: a receive blocked on the socket returns.
void shut_down(Socket s);
// The coming close resets the connection (RST) instead of ending it (FIN): the peer sees a reset.
void reset_on_close(Socket s);
// What the HTTP client's error text says of that reset after "error reading response body for url
// (URL)"; empty where that is not known: Wine's close after a zero linger time ends the connection
// instead of resetting it ("transfer closed with … remaining"), and Windows itself words a reset its
// own way.
std::string reset_error_cause();
void close_socket(Socket s);

// A wake-up that a waiting thread watches beside its socket, so that a stop reaches every waiter.
class Wakeup {
 public:
  Wakeup();  // throws when it cannot be made
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // Wakes every waiter, now and later.
  void signal();
  // Waits until `s` has something to read or has been closed by the peer (true), or until the wake-up
  // was signalled or the wait failed (false).
  bool wait_readable(Socket s) const;

 private:
  Socket read_end_ = kNoSocket;
  Socket write_end_ = kNoSocket;
};

}  // namespace hub::test
