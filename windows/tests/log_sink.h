#pragma once
// The log as the Windows tests see it: the real logging pipeline, installed before the tests, lets
// every event through to a temporary file that these functions read back.

#include <string>
#include <vector>

namespace hub::test {

// "LEVEL target: message" of every event so far, in order.
std::vector<std::string> logged_lines();
void clear_logged_lines();

}  // namespace hub::test
