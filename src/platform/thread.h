#pragma once
// Starting a thread that nobody joins: the handle is closed at once and the thread ends on its own.

#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/result.h"
#include "platform/platform.h"

namespace hub::platform {

// Runs fn on a new detached thread, named name unless name is empty. When the system can't start a
// thread, fn is dropped unrun (with everything it owns) and the error text is the system's reason.
template <class F>
Result<void> start_detached(std::string_view name, F fn) {
  try {
    std::thread([n = std::string(name), f = std::move(fn)]() mutable {
      if (!n.empty()) set_current_thread_name(n);
      f();
    }).detach();
  } catch (const std::system_error& e) {
    return Error{e.what()};
  }
  return Ok{};
}

}  // namespace hub::platform
