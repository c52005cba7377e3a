#pragma once
// A local HTTP server for the refresh benchmarks, in a child process of its own (started before any
// thread or Qt), so that serving costs the measured process nothing. The child ends with its parent.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>

#include "support/http_test_server.h"

namespace hub::bench {

// Forks the server, lets routes set up its answers (the server's port is known by then), and returns
// that port.
inline std::uint16_t serve_in_child(const std::function<void(test::HttpTestServer&)>& routes) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(fds[0]);
    test::HttpTestServer server;
    routes(server);
    const std::uint16_t port = server.port();
    if (::write(fds[1], &port, sizeof port) != sizeof port) std::_Exit(1);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  std::uint16_t port = 0;
  if (::read(fds[0], &port, sizeof port) != sizeof port) std::abort();
  ::close(fds[0]);
  return port;
}

}  // namespace hub::bench
