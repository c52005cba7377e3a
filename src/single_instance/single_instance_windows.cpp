// The guard's sockets on Windows: blocking Winsock sockets on 127.0.0.1.

#include "single_instance/single_instance.h"
#include "single_instance/single_instance_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "platform/win32.h"

namespace hub::single_instance {

namespace {

using detail::Clock;
using detail::millis_until;

// Winsock is started once for the process and never stopped (the listener thread runs until the end).
bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

class Socket {
 public:
  explicit Socket(SOCKET s) noexcept : s_(s) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const noexcept { return s_; }
  SOCKET release() noexcept { return std::exchange(s_, INVALID_SOCKET); }

 private:
  SOCKET s_;
};

// A TCP socket that child processes do not inherit.
SOCKET new_socket() {
  if (!winsock_ready()) return INVALID_SOCKET;
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

std::string socket_error_text() {
  return platform::win32::error_text(static_cast<unsigned long>(::WSAGetLastError()));
}

// Waits until the socket is readable (or, with `write`, writable) or has failed, until the deadline;
// false on time-out or error. select() rather than WSAPoll, which misses failed connects on older Windows.
bool wait_for(SOCKET s, bool write, Clock::time_point deadline) {
  const int ms = millis_until(deadline);
  if (ms == 0) return false;
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  const int r = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &tv);
  return r > 0;  // a failure shows in the recv or in SO_ERROR that follows
}

bool set_blocking(SOCKET s, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ::ioctlsocket(s, FIONBIO, &non_blocking) == 0;
}

}  // namespace

namespace detail {

bool wait_readable(std::intptr_t s, Clock::time_point deadline) {
  return wait_for(static_cast<SOCKET>(s), false, deadline);
}

long receive_some(std::intptr_t s, char* buf, std::size_t n) {
  const int got = ::recv(static_cast<SOCKET>(s), buf, static_cast<int>(n), 0);
  return got == SOCKET_ERROR ? -1 : static_cast<long>(got);
}

bool send_all(std::intptr_t s, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = ::send(static_cast<SOCKET>(s), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n == SOCKET_ERROR) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The receive time-out of Windows sockets is a DWORD of milliseconds.
void set_receive_timeout(std::intptr_t s) {
  const DWORD ms = static_cast<DWORD>(LINE_DEADLINE.count());
  (void)::setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                     sizeof ms);  // a failure is ignored
}

}  // namespace detail

Result<InstanceListener> InstanceListener::bind(std::uint16_t port) {
  Socket s(new_socket());
  if (s.get() == INVALID_SOCKET) return make_error("cannot create a socket: " + socket_error_text());
  // Never SO_REUSEADDR here: on Windows it would let this socket bind over a live listener. Exclusive
  // use keeps other sockets from binding the port more specifically while the Hub listens.
  const BOOL one = TRUE;
  (void)::setsockopt(s.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
                     sizeof one);
  const sockaddr_in addr = loopback(port);
  if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s.get(), SOMAXCONN) != 0) {
    return make_error("cannot listen on 127.0.0.1: " + socket_error_text());
  }
  sockaddr_in bound{};
  int len = sizeof bound;
  if (::getsockname(s.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
    return make_error("cannot read the bound address: " + socket_error_text());
  }
  return InstanceListener(static_cast<std::intptr_t>(s.release()), ntohs(bound.sin_port));
}

InstanceListener::InstanceListener(InstanceListener&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), port_(other.port_) {}

InstanceListener& InstanceListener::operator=(InstanceListener&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::closesocket(static_cast<SOCKET>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    port_ = other.port_;
  }
  return *this;
}

InstanceListener::~InstanceListener() {
  if (handle_ != -1) ::closesocket(static_cast<SOCKET>(handle_));
}

bool InstanceListener::serve_one(ShowSender& sender) {
  const SOCKET accepted = ::accept(static_cast<SOCKET>(handle_), nullptr, nullptr);
  if (accepted == INVALID_SOCKET) return false;
  Socket conn(accepted);
  // An accepted socket takes the listener's non-inheritable flag; its I/O is blocking.
  (void)::SetHandleInformation(reinterpret_cast<HANDLE>(conn.get()), HANDLE_FLAG_INHERIT, 0);
  detail::serve_connection(static_cast<std::intptr_t>(conn.get()), sender);
  return true;
}

bool ask_running_hub_to_show(std::uint16_t port) {
  Socket s(new_socket());
  if (s.get() == INVALID_SOCKET) return false;
  if (!set_blocking(s.get(), false)) return false;
  const sockaddr_in addr = loopback(port);
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
    // Writable: connected; a refused connection is reported as failed, with its reason in SO_ERROR.
    if (!wait_for(s.get(), true, Clock::now() + CONNECT_TIMEOUT)) return false;
    int err = 0;
    int len = sizeof err;
    if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0 || err != 0)
      return false;
  }
  if (!set_blocking(s.get(), true)) return false;
  return detail::ask_to_show(static_cast<std::intptr_t>(s.get()));
}

}  // namespace hub::single_instance
