/*
 * Moves the process into a new network namespace. If unshare fails, it creates a user namespace
 * that maps the effective uid and gid onto themselves, then tries again. A fresh namespace's
 * loopback interface starts down, so each successful path brings it up. Failures that leave the
 * process in the machine's network come back as text. A failure while mapping ids or raising
 * loopback ends the process with code 2.
 */
#include "private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace hub::test {

namespace {

std::string error_text(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "private network: %s\n", why.c_str());
  std::_Exit(2);
}

// Fails on an open error or when fewer bytes than the text are written.
bool write_proc(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A new namespace's loopback interface starts down.
void bring_up_loopback() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) give_up(error_text("a socket in the new network namespace", errno));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) give_up(error_text("reading the loopback interface", errno));
  request.ifr_flags |= IFF_UP;
  if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
    give_up(error_text("bringing up the loopback interface", errno));
  ::close(fd);
}

}  // namespace

std::string enter_private_network() {
  if (::unshare(CLONE_NEWNET) == 0) {
    bring_up_loopback();
    return {};
  }
  // Saved now because the later calls overwrite errno; it prefixes both failure messages below.
  const std::string as_is = error_text("a network namespace", errno);
  // Read before the user namespace exists, because inside it the ids show as unmapped until the
  // maps are written.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  // An unprivileged process may write gid_map only after setgroups is set to "deny", which is why
  // the writes below come in that order.
  if (::unshare(CLONE_NEWUSER) != 0) return as_is + "; " + error_text("a user namespace", errno);
  // The same user and group inside as outside, and no supplementary groups to change.
  if (!write_proc("/proc/self/setgroups", "deny") ||
      !write_proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !write_proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
    give_up(error_text("mapping the user namespace's ids", errno));
  }
  if (::unshare(CLONE_NEWNET) != 0) {
    return as_is + "; " + error_text("a network namespace in a user namespace", errno);
  }
  bring_up_loopback();
  return {};
}

}  // namespace hub::test
