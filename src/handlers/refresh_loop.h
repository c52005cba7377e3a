#pragma once
// The refresh loop: every 600 s, counted from its start, a catalogue refresh and then an announcements
// check. It never ends on its own; the runtime drops it at shut-down.

#include <asio/awaitable.hpp>

#include "runtime/task_context.h"

namespace hub {

asio::awaitable<void> refresh_loop(TaskContext context);

}  // namespace hub
