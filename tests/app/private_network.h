#pragma once
// A network of the test process's own: a new network namespace holding only its loopback interface,
// brought up. Ports bound there (the Hub's single-instance port among them) are private to the process
// and its children, so a Hub or any other program listening on the machine's loopback can neither be
// reached nor get in the way, and nothing outside the machine can be reached.

#include <string>

namespace hub::test {

// Moves the calling process into a private network namespace. As root a network namespace is enough;
// otherwise (or where root may not make one, as in some containers) a user namespace that maps only the
// caller's own user and group comes first, so files are reached as before. Call it before the process
// starts any thread. Returns an empty string on success, else why the system did not allow it; the
// process then still shares the machine's network. A namespace entered only half-way (its loopback
// interface left down) ends the process with a message instead.
std::string enter_private_network();

}  // namespace hub::test
