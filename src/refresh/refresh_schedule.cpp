#include "refresh/refresh_schedule.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace hub {

asio::awaitable<void> SteadyScheduleClock::wait_until(time_point due) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_at(due);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> run_refresh_schedule(ScheduleClock& clock, std::chrono::steady_clock::duration period,
                                           ScheduledStep refresh, ScheduledStep announcements) {
  // The first tick is due at once and starts no run: start-up already ran both steps.
  auto due = clock.now();
  co_await clock.wait_until(due);
  for (;;) {
    due += period;  // due times never move, so a late tick completes at once
    co_await clock.wait_until(due);
    co_await refresh();
    co_await announcements();
  }
}

}  // namespace hub
