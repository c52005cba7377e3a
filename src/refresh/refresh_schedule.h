#pragma once
// The fixed-rate schedule behind the refresh loop: ticks due at start + k * period, the first one
// taken without work, a late tick completing at once (so an overrun is caught up in a burst), and
// runs that never overlap.

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>

namespace hub {

inline constexpr std::chrono::seconds REFRESH_PERIOD{600};

// Time source of the schedule: the runtime's monotonic timer in the Hub, a virtual clock in tests.
class ScheduleClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~ScheduleClock() = default;
  virtual time_point now() = 0;
  // Completes at `due`, or at once when it has passed.
  virtual asio::awaitable<void> wait_until(time_point due) = 0;
};

// The monotonic clock of the current coroutine's executor (asio::steady_timer).
class SteadyScheduleClock final : public ScheduleClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  asio::awaitable<void> wait_until(time_point due) override;
};

using ScheduledStep = std::function<asio::awaitable<void>()>;

// Runs for ever: every period, `refresh` and then `announcements`, each awaited to its end.
asio::awaitable<void> run_refresh_schedule(ScheduleClock& clock, std::chrono::steady_clock::duration period,
                                           ScheduledStep refresh, ScheduledStep announcements);

}  // namespace hub
