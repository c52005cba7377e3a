#pragma once
// The announcements check: new items of the maker's announcements feed raised as desktop notifications.
//
// One check fetches the feed (15 s for the whole exchange, at most FEED_MAX_BYTES), keeps it only when it
// looks like XML (after leading white space it starts with "<?xml", or it contains "<rss"), reads it,
// and, when the channel holds items, compares each item's key with the state file: every key met is
// recorded; an item whose key was not recorded yet is new. Until a first check has completed
// (baseline_done), only new items dated today in the local time zone are shown. The state is saved
// before anything is shown; then at most three items are shown one by one, and one more notification
// counts the rest ("{n} more new announcement(s)").
//
// The check is silent: every failure ends it without a trace, except a notification that cannot be
// shown, which is logged at WARN ("[announce] notification failed: ...") before the next one is tried.
// It makes short blocking calls (state file) on the thread that runs it, and no two checks may run at
// once. The notifications of one check are shown one after another on a thread of their own, within
// one time limit (platform::NOTIFICATION_TIMEOUT); the check waits for them without holding a worker,
// and shut-down never waits for them.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "announcements/feed.h"
#include "http/http_client.h"
#include "platform/notify.h"

namespace hub {

namespace announcements {

inline constexpr std::string_view FEED_PATH = "/feed/notifications.xml";
inline constexpr std::chrono::milliseconds FEED_TIMEOUT{15000};
// A longer body counts as a failed fetch.
inline constexpr std::size_t FEED_MAX_BYTES = 8 * 1024 * 1024;
inline constexpr std::size_t MAX_ITEM_NOTIFICATIONS = 3;
inline constexpr std::string_view SUMMARY_TITLE = "Brindlecot";

// https://<the maker's web host>/feed/notifications.xml
std::string feed_url();

// The item's key: the trimmed guid text when not empty, else the trimmed link when not empty, else the
// trimmed title, "|" and the pubDate as read (nothing without one).
std::string announcement_key(const Item& item);

// The body of the summary notification for n items beyond the shown ones: "1 more new announcement",
// "2 more new announcements".
std::string more_announcements_text(std::size_t n);

// Whether the fetched text is worth reading as a feed.
bool looks_like_feed(std::string_view text);

// Shows the notifications, in order, on a thread of their own, each failure logged at WARN and
// swallowed; completes once all of them have been shown or given up.
asio::awaitable<void> show_toasts(std::vector<platform::Notification> batch);
// How often a waiting check looks whether its notifications are done.
inline constexpr std::chrono::milliseconds TOASTS_POLL{10};

struct CheckOptions {
  std::string feed_url = announcements::feed_url();
  std::chrono::milliseconds timeout = FEED_TIMEOUT;
  // The clock that says which day is today (in the local time zone).
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::now();
  };
};

// The check against the given feed address and clock.
asio::awaitable<void> check_announcements_with(http::Client client, CheckOptions options);

}  // namespace announcements

// One check against the maker's feed. Never reports a failure to its caller.
asio::awaitable<void> check_announcements(http::Client client);

}  // namespace hub
