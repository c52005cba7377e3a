#pragma once
// pipe(2) for the portable tests that read console output back through a pipe: the C runtime's
// _pipe, binary, so the bytes arrive as written.
#include <fcntl.h>
#include <io.h>

inline int pipe(int fds[2]) {
  return ::_pipe(fds, 1 << 16, _O_BINARY);
}
