#pragma once
// The announcements check: the maker's announcements feed raised as desktop notifications.

#include <asio/awaitable.hpp>

#include "http/http_client.h"

namespace hub {

// One check. Never reports a failure to its caller.
asio::awaitable<void> check_announcements(http::Client client);

}  // namespace hub
