// Binary standard output and error for a test program with a main of its own (tests/ui's), as
// windows/tests/main.cpp sets them for the others: test listings, read by CMake's test discovery, then
// carry no carriage returns. Set before main runs.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace {

const bool binary_output = [] {
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
  return true;
}();

}  // namespace
