#include "platform/posix_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hub::platform {

void UniqueFd::reset(int fd) noexcept {
  // Resetting to the descriptor already held keeps it open instead of closing one that is still
  // held.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

sockaddr_in loopback_address(std::uint16_t port) noexcept {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Port and address both go in network byte order.
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

UniqueFd tcp_socket(int extra_flags) noexcept {
  return UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | extra_flags, 0));
}

bool bind_loopback(int fd, std::uint16_t port) noexcept {
  const sockaddr_in a = loopback_address(port);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool connect_loopback(int fd, std::uint16_t port) noexcept {
  const sockaddr_in a = loopback_address(port);
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

std::uint16_t local_port(int fd) noexcept {
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  // A socket of another family yields 0 rather than a misread port.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0 || bound.sin_family != AF_INET)
    return 0;
  return ntohs(bound.sin_port);
}

}  // namespace hub::platform
