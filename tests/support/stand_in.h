#pragma once
// A program for the Hub to start in tests (a downloaded installer, an installed application), made of a
// few steps. Linux: a shell script. Windows: the stand-in program beside the test program
// (windows/stubs/stand_in.c) with the steps after its own bytes, which it reads from its file when it
// runs: a real executable, whose size differs with its steps. The system's part is in stand_in_linux.cpp
// and stand_in_windows.cpp.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hub::test {

class StandIn {
 public:
  // Writes its argument count, then each argument, one a line (UTF-8), into the file.
  StandIn& record_arguments(const std::filesystem::path& file);
  // Appends each argument to the file as one line (UTF-8).
  StandIn& append_arguments(const std::filesystem::path& file);
  // Appends the text to the file as one line.
  StandIn& append_line(const std::filesystem::path& file, std::string_view text);
  // Appends "<who> <the path it was started from> <its own size in bytes>" to the file as one line.
  StandIn& append_run(const std::filesystem::path& file, std::string_view who);
  StandIn& pause(std::chrono::milliseconds duration);
  // Ends with this exit code (0 to 255).
  StandIn& exit_with(int code);
  // Is ended the way another program ends it: Linux SIGKILL; Windows TerminateProcess with exit code 1,
  // as Task Manager's "End task" does.
  StandIn& killed();

  // The program's bytes, for a server to serve.
  std::string program() const;
  // Writes the program to the file, ready to run.
  void write_to(const std::filesystem::path& file) const;

 private:
  struct Step {
    enum Kind { arguments, append_arguments, append, run, pause, exit, kill } kind;
    std::filesystem::path file;
    std::string text;
    long long number = 0;
  };
  std::vector<Step> steps_;
};

// What an install's row says of an installer that killed() ended: Linux tells a signal from an exit
// code; Windows knows only the exit code the ending program gave.
std::string killed_installer_text();

}  // namespace hub::test
