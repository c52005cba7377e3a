// The Linux part of test_socket.h: BSD sockets, and a pipe as the wake-up.
#include "support/test_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/posix_socket.h"

namespace hub::test {

Socket listen_loopback(std::uint16_t& port) {
  platform::UniqueFd s = platform::tcp_socket();
  if (!s.valid()) return kNoSocket;
  int one = 1;
  ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Port 0 lets the system pick a free port; 128 is the queue of pending connections.
  if (!platform::bind_loopback(s.get(), 0) || ::listen(s.get(), 128) != 0) return kNoSocket;
  port = platform::local_port(s.get());
  // release passes the descriptor to the caller, who ends it with close_socket.
  return s.release();
}

// Bound but never listening, so a connection to the port is refused while the port stays taken.
Socket bind_loopback(std::uint16_t& port) {
  platform::UniqueFd s = platform::tcp_socket();
  if (!s.valid() || !platform::bind_loopback(s.get(), 0)) return kNoSocket;
  port = platform::local_port(s.get());
  return s.release();
}

Socket accept_connection(Socket listener) {
  // SOCK_CLOEXEC keeps the connection from being inherited by programs the test starts. On failure
  // accept4 returns -1, the same value as kNoSocket.
  return ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
}

std::ptrdiff_t receive_some(Socket s, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(s), buffer, size, 0);
    // A receive cut short by a signal is tried again instead of being reported as an error.
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool send_all(Socket s, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t n = ::send(static_cast<int>(s), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // send may take only part of the data; the rest is sent on the next pass.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void shut_down(Socket s) {
  ::shutdown(static_cast<int>(s), SHUT_RDWR);
}

void reset_on_close(Socket s) {
  // A zero linger time makes the close send RST instead of FIN.
  linger abort{1, 0};
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

std::string reset_error_cause() {
  return ": Recv failure: Connection reset by peer";
}

void close_socket(Socket s) {
  ::close(static_cast<int>(s));
}

Wakeup::Wakeup() {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of child processes.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  read_end_ = fds[0];
  write_end_ = fds[1];
}

Wakeup::~Wakeup() {
  ::close(static_cast<int>(read_end_));
  ::close(static_cast<int>(write_end_));
}

void Wakeup::signal() {
  const char b = 'x';
  // The byte is never read, so the pipe stays readable and every later wait returns at once too.
  [[maybe_unused]] const auto n = ::write(static_cast<int>(write_end_), &b, 1);
}

bool Wakeup::wait_readable(Socket s) const {
  for (;;) {
    // Both the socket and the pipe are watched with no time limit.
    pollfd fds[2] = {{static_cast<int>(s), POLLIN, 0}, {static_cast<int>(read_end_), POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    // The wake-up is checked before the socket, so a signal wins even when data is waiting. A
    // hang-up or error on the socket also sets revents, which counts as closed by the peer.
    if (r < 0 || fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

}  // namespace hub::test
