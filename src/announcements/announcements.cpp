#include "announcements/announcements.h"

namespace hub {

asio::awaitable<void> check_announcements(http::Client client) {
  // The feed, its state file and the notifications are not part of the Hub yet: the check ends at once.
  (void)client;
  co_return;
}

}  // namespace hub
