#pragma once
// The log as the Windows tests see it: every event is kept in memory (the logging pipeline itself,
// with its crash-report client, does not build here).

#include <string>
#include <vector>

namespace hub::test {

// "LEVEL target: message" of every event so far, in order.
std::vector<std::string> logged_lines();
void clear_logged_lines();

}  // namespace hub::test
