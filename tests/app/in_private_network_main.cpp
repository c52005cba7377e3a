// Runs a command in a network of its own (private_network.h), so that what it starts binds the Hub's
// single-instance port whatever listens on the machine; where the system allows no such network, it says
// so and runs the command in the machine's network.
//
//   in_private_network COMMAND [ARG...]

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "private_network.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COMMAND [ARG...]\n", argv[0]);
    return 2;
  }
  const std::string why_not = hub::test::enter_private_network();
  if (!why_not.empty())
    std::fprintf(stderr, "note: %s runs in the machine's network (%s)\n", argv[1], why_not.c_str());
  ::execvp(argv[1], argv + 1);
  std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
