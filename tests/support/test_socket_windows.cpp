// The Windows part of test_socket.h: Winsock, and a connected pair of loopback sockets as the wake-up.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/loopback_windows.h"
#include "support/test_socket.h"

#include <stdexcept>

namespace hub::test {

namespace {

// Winsock is started once, before the first socket (and never stopped: other users share it).
bool winsock_started() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET raw(Socket s) {
  return static_cast<SOCKET>(s);
}

Socket wrap(SOCKET s) {
  return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
}

}  // namespace

Socket listen_loopback(std::uint16_t& port) {
  if (!winsock_started()) return kNoSocket;
  // Not inheritable, so that child processes of the tests do not hold the port.
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return kNoSocket;
  // Never SO_REUSEADDR here: on Windows it lets another socket take over the port.
  sockaddr_in a = loopback(0);
  int len = sizeof a;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 128) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  port = ::ntohs(a.sin_port);
  return wrap(s);
}

Socket bind_loopback(std::uint16_t& port) {
  if (!winsock_started()) return kNoSocket;
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return kNoSocket;
  // SO_EXCLUSIVEADDRUSE: no other socket may bind the port while this one holds it.
  BOOL one = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in a = loopback(0);
  int len = sizeof a;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  port = ::ntohs(a.sin_port);
  return wrap(s);
}

// A connection never blocks in recv() or send() themselves: under Wine a blocking send() of a large
// body ends neither when the peer closes the connection nor when another thread shuts the socket down,
// so a stopping server would wait for it for good. The waits are WSAPoll()'s, which both end.
Socket accept_connection(Socket listener) {
  const SOCKET s = ::accept(raw(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoSocket;
  u_long non_blocking = 1;
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  return wrap(s);
}

namespace {

// Waits until the socket is ready for `events`; false when it failed, was shut down or reset instead.
bool wait_until_ready(SOCKET s, SHORT events) {
  WSAPOLLFD fd{s, events, 0};
  if (::WSAPoll(&fd, 1, -1) < 0) return false;
  return (fd.revents & events) != 0 || (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

}  // namespace

std::ptrdiff_t receive_some(Socket s, char* buffer, std::size_t size) {
  for (;;) {
    const int n = ::recv(raw(s), buffer, static_cast<int>(size), 0);
    if (n != SOCKET_ERROR || ::WSAGetLastError() != WSAEWOULDBLOCK) return n;
    // At the peer's end or a failure recv() itself answers next.
    WSAPOLLFD fd{raw(s), POLLRDNORM, 0};
    if (::WSAPoll(&fd, 1, -1) < 0) return -1;
  }
}

bool send_all(Socket s, std::string_view data) {
  while (!data.empty()) {
    const int n = ::send(raw(s), data.data(), static_cast<int>(data.size()), 0);
    if (n == SOCKET_ERROR) {
      if (::WSAGetLastError() != WSAEWOULDBLOCK || !wait_until_ready(raw(s), POLLWRNORM)) return false;
      continue;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void shut_down(Socket s) {
  ::shutdown(raw(s), SD_BOTH);
}

void reset_on_close(Socket s) {
  // A zero linger time makes the close send RST instead of FIN.
  linger abort{1, 0};
  ::setsockopt(raw(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
}

std::string reset_error_cause() {
  return {};
}

void close_socket(Socket s) {
  ::closesocket(raw(s));
}

Wakeup::Wakeup() {
  std::uint16_t port = 0;
  const Socket listener = listen_loopback(port);
  if (listener == kNoSocket) throw std::runtime_error("no loopback listener for the wake-up");
  const SOCKET w = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  const sockaddr_in a = loopback(port);
  if (w == INVALID_SOCKET || ::connect(w, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    if (w != INVALID_SOCKET) ::closesocket(w);
    close_socket(listener);
    throw std::runtime_error("the wake-up cannot connect");
  }
  write_end_ = wrap(w);
  read_end_ = accept_connection(listener);
  close_socket(listener);
  if (read_end_ == kNoSocket) throw std::runtime_error("the wake-up cannot accept");
}

Wakeup::~Wakeup() {
  close_socket(read_end_);
  close_socket(write_end_);
}

void Wakeup::signal() {
  (void)::send(raw(write_end_), "x", 1, 0);
}

bool Wakeup::wait_readable(Socket s) const {
  for (;;) {
    WSAPOLLFD fds[2] = {{raw(s), POLLRDNORM, 0}, {raw(read_end_), POLLRDNORM, 0}};
    const int r = ::WSAPoll(fds, 2, -1);
    if (r < 0 || fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

}  // namespace hub::test
