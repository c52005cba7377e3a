#pragma once
// The loopback address of the Windows parts of the test servers (Winsock).
#include <winsock2.h>

#include <cstdint>

namespace hub::test {

// 127.0.0.1 at `port` (0: the system picks one when the socket is bound).
inline sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = ::htons(port);
  a.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace hub::test
