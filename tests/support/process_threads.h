#pragma once
// The threads of this process as the system lists them: how many there are, and whether one of them
// carries a name. Linux: /proc/self/task and each task's comm; Windows: a Toolhelp snapshot and each
// thread's description. (process_threads_linux.cpp, process_threads_windows.cpp)

#include <cstddef>
#include <string>

namespace hub::test {

std::size_t thread_count();
bool has_thread_named(const std::string& name);

}  // namespace hub::test
