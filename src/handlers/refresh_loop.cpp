/*
 * Builds two steps, a catalogue refresh and an announcements check, and awaits
 * run_refresh_schedule on a steady clock with REFRESH_PERIOD.
 */
#include "handlers/refresh_loop.h"

#include "announcements/announcements.h"
#include "refresh/catalogue_refresh.h"
#include "refresh/refresh_schedule.h"

namespace hub {

asio::awaitable<void> refresh_loop(TaskContext context) {
  SteadyScheduleClock clock;
  ScheduledStep refresh = [context]() { return refresh_apps(context); };
  // This step captures only the HTTP client.
  ScheduledStep announcements = [client = context.client]() { return check_announcements(client); };
  co_await run_refresh_schedule(clock, REFRESH_PERIOD, std::move(refresh), std::move(announcements));
}

}  // namespace hub
