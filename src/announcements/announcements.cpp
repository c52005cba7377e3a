#include "announcements/announcements.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "announcements/dates.h"
#include "announcements/state.h"
#include "logging/log.h"
#include "manifest/products.h"
#include "platform/notify.h"
#include "platform/thread.h"
#include "text/unicode.h"

namespace hub {

namespace announcements {

std::string feed_url() {
  return "https://" + std::string(products::WEB_HOST) + std::string(FEED_PATH);
}

std::string announcement_key(const Item& item) {
  if (item.guid) {
    if (const auto guid = text::trim_ws(item.guid->text); !guid.empty()) return std::string(guid);
  }
  if (const auto link = text::trim_ws(item.link); !link.empty()) return std::string(link);
  std::string key(text::trim_ws(item.title));
  key += '|';
  if (item.pubDate) key += *item.pubDate;
  return key;
}

std::string more_announcements_text(std::size_t n) {
  return std::to_string(n) + " more new announcement" + (n == 1 ? "" : "s");
}

bool looks_like_feed(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    const auto c = text::decode_one(text, next);
    if (!c || !text::is_white_space(*c)) break;
    i = next;
  }
  return text.substr(i).starts_with("<?xml") || text.find("<rss") != std::string_view::npos;
}

namespace {

// The notifications of one check, and whether they have all been shown or given up.
struct Toasts {
  std::vector<platform::Notification> batch;
  std::atomic<bool> done{false};
};

void show_batch(Toasts& toasts) {
  for (const Result<void>& shown : platform::show_notifications(toasts.batch)) {
    if (!shown) log::warn(log::TARGET_ANNOUNCEMENTS, "[announce] notification failed: {}", shown.error());
  }
  toasts.done.store(true);
}

}  // namespace

asio::awaitable<void> show_toasts(std::vector<platform::Notification> batch) {
  auto toasts = std::make_shared<Toasts>();
  toasts->batch = std::move(batch);
  // The thread owns what it uses and never touches the runtime, so shut-down neither waits for it nor
  // takes anything from under it; the check waits without holding a worker. Without a thread the
  // notifications are shown here.
  if (!platform::start_detached("hub-toasts", [toasts] { show_batch(*toasts); })) show_batch(*toasts);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!toasts->done.load()) {
    timer.expires_after(TOASTS_POLL);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

namespace {

// First-run rule: the item carries a pubDate whose instant falls on today's local date.
bool dated_today(const Item& item, const std::function<std::chrono::system_clock::time_point()>& now) {
  if (!item.pubDate) return false;
  const auto instant = pub_date_instant(*item.pubDate);
  if (!instant) return false;
  const auto day = local_date(*instant);
  const auto today = local_date(now());
  return day && today && *day == *today;
}

// Everything after the fetch up to the notifications, without pausing: the notifications to show.
std::vector<platform::Notification> handle_feed(std::string_view text, const CheckOptions& options) {
  if (!looks_like_feed(text)) return {};
  auto feed = read_announcements_feed(text);
  if (!feed) return {};
  const std::vector<Item>& items = feed->channel.item;
  if (items.empty()) return {};

  State state = load_announcements_state();
  if (!state.baseline_done) ::tzset();  // the local zone as it is now
  std::vector<const Item*> fresh;
  for (const Item& item : items) {
    if (!state.seen.insert(announcement_key(item)).second) continue;
    if (!state.baseline_done && !dated_today(item, options.now)) continue;
    fresh.push_back(&item);
  }
  state.baseline_done = true;
  save_announcements_state(state);

  std::vector<platform::Notification> toasts;
  for (std::size_t i = 0; i < fresh.size() && i < MAX_ITEM_NOTIFICATIONS; ++i) {
    toasts.push_back({fresh[i]->title, fresh[i]->description});
  }
  if (fresh.size() > MAX_ITEM_NOTIFICATIONS) {
    toasts.push_back(
        {std::string(SUMMARY_TITLE), more_announcements_text(fresh.size() - MAX_ITEM_NOTIFICATIONS)});
  }
  return toasts;
}

}  // namespace

asio::awaitable<void> check_announcements_with(http::Client client, CheckOptions options) {
  try {
    std::string url = options.feed_url;
    auto fetch = client.get_bytes(std::move(url), options.timeout, FEED_MAX_BYTES);
    auto body = co_await std::move(fetch);
    if (!body) co_return;
    const std::string text = text::to_valid_utf8(*body);
    std::vector<platform::Notification> toasts = handle_feed(text, options);
    if (!toasts.empty()) co_await show_toasts(std::move(toasts));
  } catch (...) {
    // The check reports nothing, not even an unexpected failure.
  }
}

}  // namespace announcements

asio::awaitable<void> check_announcements(http::Client client) {
  announcements::CheckOptions options;
  auto check = announcements::check_announcements_with(std::move(client), std::move(options));
  co_await std::move(check);
}

}  // namespace hub
