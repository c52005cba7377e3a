// The test programs' main: GoogleTest and gMock, with binary standard output so test listings (read by
// CMake's test discovery) carry no carriage returns.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <gmock/gmock.h>

int main(int argc, char** argv) {
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
