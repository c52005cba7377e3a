/*
 * Captures the calling thread's stack with backtrace(), at most 64 frames, innermost first,
 * appending each address and its symbol text.
 */
#include "logging/crash_report.h"

#include <execinfo.h>

#include <cstdlib>

namespace hub::crash {

void capture_stack(std::vector<std::string>& symbols, std::vector<std::uintptr_t>& addresses) noexcept {
  try {
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    char** names = ::backtrace_symbols(frames, n);
    for (int i = 0; i < n; ++i) {
      addresses.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
      // If backtrace_symbols fails, each address still gets an empty text, so both vectors keep
      // equal lengths.
      symbols.emplace_back(names != nullptr ? names[i] : "");
    }
    std::free(static_cast<void*>(names));
  } catch (...) {
  }
}

}  // namespace hub::crash
