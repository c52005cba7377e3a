// The guard's sockets on Linux: blocking BSD sockets on 127.0.0.1.

#include "background/single_instance.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/posix_error.h"
#include "platform/posix_socket.h"

namespace hub::background {

namespace {

using Clock = std::chrono::steady_clock;
using platform::UniqueFd;

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

// Waits for the events until the deadline; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const int ms = millis_until(deadline);
    if (ms == 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, ms);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

void set_receive_timeout(int fd) {
  timeval tv{};
  tv.tv_sec = LINE_DEADLINE.count() / 1000;
  tv.tv_usec = static_cast<suseconds_t>((LINE_DEADLINE.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);  // a failure is ignored
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One protocol line: bytes up to and including the first LF, or up to the end of the stream. Fails on
// an error, when the whole line has not arrived within LINE_DEADLINE, or when MAX_LINE_BYTES bytes came
// without a LF (so a peer can neither hold the listener with a slow drip nor make it buffer without end).
std::optional<std::string> read_line(int fd) {
  const auto deadline = Clock::now() + LINE_DEADLINE;
  std::string line;
  char buf[MAX_LINE_BYTES];
  for (;;) {
    if (line.size() >= MAX_LINE_BYTES) return std::nullopt;
    if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, MAX_LINE_BYTES - line.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return line;  // the end of the stream ends the line
    const std::string_view got(buf, static_cast<std::size_t>(n));
    const auto lf = got.find('\n');
    if (lf != std::string_view::npos) {
      line.append(got.substr(0, lf + 1));
      return line;
    }
    line.append(got);
  }
}

}  // namespace

Result<InstanceListener> InstanceListener::bind(std::uint16_t port) {
  UniqueFd s = platform::tcp_socket();
  if (!s.valid()) return make_error("cannot create a socket: " + platform::errno_text(errno));
  // Lets a restarted Hub bind while connections it served linger in TIME-WAIT; on Linux a live
  // listener still keeps every other bind out.
  const int one = 1;
  (void)::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (!platform::bind_loopback(s.get(), port) || ::listen(s.get(), SOMAXCONN) != 0) {
    return make_error("cannot listen on 127.0.0.1: " + platform::errno_text(errno));
  }
  const std::uint16_t bound = platform::local_port(s.get());
  if (bound == 0) return make_error("cannot read the bound address: " + platform::errno_text(errno));
  return InstanceListener(s.release(), bound);
}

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
    fd = ::accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  UniqueFd conn(fd);
  set_receive_timeout(conn.get());
  const auto line = read_line(conn.get());
  if (line && line_is(*line, "show")) {
    // Without a UI side (the Hub is shutting down) nobody would show a window: no "ok", so the asking
    // Hub starts on its own.
    if (sender.send()) (void)send_all(conn.get(), "ok\n");  // a failed reply is ignored
  }
  return true;
}

void single_instance_listener(InstanceListener listener, ShowSender sender) {
  for (;;) {
    // A failing accept (for example out of descriptors) is retried after a pause instead of spinning.
    if (!listener.serve_one(sender)) std::this_thread::sleep_for(ACCEPT_RETRY_PAUSE);
  }
}

bool ask_running_hub_to_show(std::uint16_t port) {
  UniqueFd s = platform::tcp_socket(SOCK_NONBLOCK);
  if (!s.valid()) return false;
  if (!platform::connect_loopback(s.get(), port)) {
    if (errno != EINPROGRESS && errno != EINTR) return false;
    if (!wait_for(s.get(), POLLOUT, Clock::now() + CONNECT_TIMEOUT)) return false;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
  }
  const int flags = ::fcntl(s.get(), F_GETFL);
  if (flags < 0 || ::fcntl(s.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  set_receive_timeout(s.get());
  if (!send_all(s.get(), "show\n")) return false;
  const auto reply = read_line(s.get());
  return reply && line_is(*reply, "ok");
}

}  // namespace hub::background
