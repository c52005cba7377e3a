#pragma once
// Child processes. A child gets an argument vector, never a command line for a shell; it inherits the
// Hub's working folder, environment and standard handles, and no other handle or descriptor.

#include <asio/awaitable.hpp>

#include <string>
#include <vector>

#include "core/result.h"

namespace hub::platform {

struct SpawnOptions {
  // argv[0] without a '/' is looked up on PATH; otherwise it is used as the path of the program.
  bool search_path = true;
  // The child starts a session of its own, so it does not belong to the Hub's terminal or process group.
  bool new_session = false;
};

// A started child that has not been waited for yet. Every child must be waited for once, by
// wait_for_exit, async_wait_for_exit or reap_in_background.
class ChildProcess {
 public:
  explicit ChildProcess(int id) noexcept : id_(id) {}
  int id() const noexcept { return id_; }

 private:
  int id_;
};

struct ExitStatus {
  bool exited = false;  // false: ended by a signal, no exit code
  int code = 0;         // the exit code, or the signal number
  bool success() const noexcept { return exited && code == 0; }
};

// "exited with code 3", "was ended by signal 9".
std::string describe(const ExitStatus& status);

// Starts argv[0] with the arguments argv[1...]. Fails with the system's reason (for example when the
// program does not exist or cannot be run). A program that is still held open for writing elsewhere
// for a moment ("text file busy") is tried again for up to 200 ms.
Result<ChildProcess> spawn_process(const std::vector<std::string>& argv, SpawnOptions options = {});
// Blocks until the child has ended.
Result<ExitStatus> wait_for_exit(ChildProcess child);
// Waits on the current coroutine's executor without blocking any of its threads.
asio::awaitable<Result<ExitStatus>> async_wait_for_exit(ChildProcess child);
// Nobody waits for the child; a detached thread collects its exit so it leaves no zombie behind.
void reap_in_background(ChildProcess child);

// Whether a process with this id runs on this machine now (one of another user's counts).
bool process_is_running(long id);

// spawn_process and wait_for_exit in one; a failure to start is the error, an exit status is a result.
Result<ExitStatus> run_and_wait(const std::vector<std::string>& argv, SpawnOptions options = {});

}  // namespace hub::platform
