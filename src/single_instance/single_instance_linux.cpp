// The guard's sockets on Linux: blocking BSD sockets on 127.0.0.1.

#include "single_instance/single_instance.h"
#include "single_instance/single_instance_io.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/posix_error.h"
#include "platform/posix_socket.h"

namespace hub::single_instance {

namespace {

using detail::Clock;
using detail::millis_until;
using platform::UniqueFd;

// Waits for the events until the deadline; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  // Each pass asks poll only for the time left until the deadline, so a signal (EINTR) never
  // stretches the total wait: with 2000 ms and an interruption at 700 ms, the next poll gets about
  // 1300 ms.
  for (;;) {
    const int ms = millis_until(deadline);
    if (ms == 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, ms);
    // A positive count also covers POLLERR and POLLHUP, which poll reports without being asked, so
    // a failed or closed socket counts as ready and the recv or SO_ERROR that follows shows the
    // failure.
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

namespace detail {

bool wait_readable(std::intptr_t s, Clock::time_point deadline) {
  return wait_for(static_cast<int>(s), POLLIN, deadline);
}

long receive_some(std::intptr_t s, char* buf, std::size_t n) {
  for (;;) {
    // An interrupted recv is retried; any other error becomes -1 for read_line.
    const ssize_t got = ::recv(static_cast<int>(s), buf, n, 0);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

bool send_all(std::intptr_t s, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a peer that has already closed fail with EPIPE instead of
    // raising SIGPIPE, which would end the Hub.
    const ssize_t n = ::send(static_cast<int>(s), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short send is possible, so the sent prefix is dropped and the loop sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void set_receive_timeout(std::intptr_t s) {
  timeval tv{};
  // The milliseconds are split into seconds and microseconds: 2000 gives 2 s and 0 µs; 2500 would
  // give 2 s and 500000 µs.
  tv.tv_sec = LINE_DEADLINE.count() / 1000;
  tv.tv_usec = static_cast<suseconds_t>((LINE_DEADLINE.count() % 1000) * 1000);
  (void)::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);  // a failure is ignored
}

}  // namespace detail

Result<InstanceListener> InstanceListener::bind(std::uint16_t port) {
  UniqueFd s = platform::tcp_socket();
  if (!s.valid()) return make_error("cannot create a socket: " + platform::errno_text(errno));
  // Lets a restarted Hub bind while connections it served linger in TIME-WAIT; on Linux a live
  // listener still keeps every other bind out.
  const int one = 1;
  (void)::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // While another Hub listens on the port, the bind fails with EADDRINUSE.
  if (!platform::bind_loopback(s.get(), port) || ::listen(s.get(), SOMAXCONN) != 0) {
    return make_error("cannot listen on 127.0.0.1: " + platform::errno_text(errno));
  }
  // With port 0 the system picks the port, so it is read back from the socket.
  const std::uint16_t bound = platform::local_port(s.get());
  if (bound == 0) return make_error("cannot read the bound address: " + platform::errno_text(errno));
  // release hands the descriptor to the listener, whose destructor closes it; otherwise UniqueFd
  // would close it here.
  return InstanceListener(s.release(), bound);
}

// The moved-from listener is left with -1, so its destructor closes nothing.
InstanceListener::InstanceListener(InstanceListener&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), port_(other.port_) {}

InstanceListener& InstanceListener::operator=(InstanceListener&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    port_ = other.port_;
  }
  return *this;
}

InstanceListener::~InstanceListener() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool InstanceListener::serve_one(ShowSender& sender) {
  int fd = -1;
  do {
    // SOCK_CLOEXEC keeps the connection out of processes the Hub starts; an accept interrupted by
    // a signal is retried.
    fd = ::accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // The connection is closed when serve_one returns, after the reply or without one.
  UniqueFd conn(fd);
  detail::serve_connection(conn.get(), sender);
  return true;
}

bool ask_running_hub_to_show(std::uint16_t port) {
  // The socket is non-blocking so that connecting can be bounded by CONNECT_TIMEOUT.
  UniqueFd s = platform::tcp_socket(SOCK_NONBLOCK);
  if (!s.valid()) return false;
  if (!platform::connect_loopback(s.get(), port)) {
    // EINPROGRESS and EINTR both leave the connect going on; any other error, such as ECONNREFUSED
    // when nothing listens, ends the attempt.
    if (errno != EINPROGRESS && errno != EINTR) return false;
    if (!wait_for(s.get(), POLLOUT, Clock::now() + CONNECT_TIMEOUT)) return false;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
  }
  const int flags = ::fcntl(s.get(), F_GETFL);
  // ask_to_show expects a blocking socket, so O_NONBLOCK is cleared again.
  if (flags < 0 || ::fcntl(s.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  return detail::ask_to_show(s.get());
}

}  // namespace hub::single_instance
