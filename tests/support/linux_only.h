#pragma once
// What tests use of Linux that Windows has no counterpart for: a limit on how large the process may
// grow a file (as a full disk would stop a write part-way), a named pipe in the file system, copies
// of the running process (fork), and the process's descriptors as /proc shows them. The
// Linux part is linux_only_linux.cpp; on Windows each of these throws std::logic_error, and the tests
// that use them are Linux-only (windows/CMakeLists.txt lists them).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace hub::test {

// While it lives, a write that would grow a file past `bytes` fails (EFBIG): RLIMIT_FSIZE, with
// SIGXFSZ ignored so that the write fails instead of the process ending.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  std::uint64_t previous_soft_ = 0;
  void (*previous_handler_)(int) = nullptr;
};

// Makes a named pipe (FIFO) at path; false when it cannot.
bool make_fifo(const std::filesystem::path& path);
// Lets a reader stuck opening the FIFO at path go on: a writer comes and goes.
void release_fifo_reader(const std::filesystem::path& path);
// Lets a writer stuck opening the FIFO at path go on: a reader comes and goes.
void release_fifo_writer(const std::filesystem::path& path);

// Runs body(0) … body(n - 1) at once, each in a forked copy of this process that exits with body's
// result, and waits for them all: their exit codes in order, -1 for one that did not exit normally.
std::vector<int> run_forked(int n, const std::function<int(int)>& body);

// What /proc says of this process's descriptors connected to 127.0.0.1:port ("socket:[N]", one for
// each socket).
std::set<std::string> sockets_connected_to(std::uint16_t port);
// The listing of /proc/PID/fd (ls -l) of a child started the plain way (posix_spawnp of sh, no file
// actions): it shows every descriptor the child inherited.
std::string descriptors_of_a_spawned_child();

}  // namespace hub::test
