#pragma once
// POSIX file descriptors and IPv4 loopback TCP sockets, for the Linux implementations (and their tests).

#include <netinet/in.h>

#include <cstdint>
#include <utility>

namespace hub::platform {

// Owns one file descriptor and closes it when dropped.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the held descriptor (if any) and holds fd instead.
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// 127.0.0.1:port.
sockaddr_in loopback_address(std::uint16_t port) noexcept;

// A new IPv4 TCP socket (close-on-exec; extra_flags such as SOCK_NONBLOCK are added to the type).
// Invalid on failure, errno says why.
UniqueFd tcp_socket(int extra_flags = 0) noexcept;

// Binds fd to 127.0.0.1:port (0 picks a free port). False on failure, errno says why.
bool bind_loopback(int fd, std::uint16_t port) noexcept;

// Connects fd to 127.0.0.1:port. False on failure (EINPROGRESS for a non-blocking socket), errno says why.
bool connect_loopback(int fd, std::uint16_t port) noexcept;

// The local port fd is bound to; 0 when it can't be read.
std::uint16_t local_port(int fd) noexcept;

}  // namespace hub::platform
