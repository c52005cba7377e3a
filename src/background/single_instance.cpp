// The portable half of the single-instance guard: the ShowRequest channel, the line check, the start-up
// step and the UI timer's tick.

#include "background/single_instance.h"

#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "logging/log.h"
#include "platform/platform.h"
#include "text/unicode.h"

namespace hub::background {

struct ShowChannelState {
  std::atomic<std::uint64_t> pending{0};
  std::atomic<bool> receiver_alive{true};
};

bool ShowSender::send() {
  if (!state_ || !state_->receiver_alive.load(std::memory_order_acquire)) return false;
  state_->pending.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

ShowReceiver::~ShowReceiver() { state_->receiver_alive.store(false, std::memory_order_release); }

bool ShowReceiver::try_receive_all() { return state_->pending.exchange(0, std::memory_order_acq_rel) > 0; }

ShowChannel make_show_channel() {
  auto state = std::make_shared<ShowChannelState>();
  return ShowChannel{ShowSender(state), std::make_shared<ShowReceiver>(state)};
}

bool line_is(std::string_view line, std::string_view word) {
  return text::is_valid_utf8(line) && text::trim_ws(line) == word;
}

GuardStart start_single_instance(std::uint16_t port) {
  auto channel = make_show_channel();
  auto listener = InstanceListener::bind(port);
  if (listener) {
    const std::uint16_t bound = listener->port();
    try {
      std::thread([l = std::move(*listener), s = std::move(channel.sender)]() mutable {
        platform::set_current_thread_name("hub-instance");
        single_instance_listener(std::move(l), std::move(s));
      }).detach();
    } catch (const std::system_error&) {
      // No listener thread: the socket and the sending side are gone with the thread's closure.
      return GuardStart{GuardOutcome::NoGuard, channel.receiver, 0};
    }
    return GuardStart{GuardOutcome::Listening, channel.receiver, bound};
  }
  // Why the bind failed does not matter: whoever holds the port may be a running Hub.
  if (ask_running_hub_to_show(port)) {
    log::info(log::TARGET_BACKGROUND, "another Brindlecot Hub is running; asked it to show its window");
    return GuardStart{GuardOutcome::HandedOver, channel.receiver, 0};
  }
  return GuardStart{GuardOutcome::NoGuard, channel.receiver, 0};
}

void poll_show_requests(ShowReceiver& receiver, const hub::WeakWindow& window) {
  auto shown = window.lock();
  if (!shown) return;
  if (!receiver.try_receive_all()) return;
  const std::string failure = shown->show_window();
  if (!failure.empty()) log::error(log::TARGET_HUB, "showing the window: {}", failure);
  shown->request_redraw();
}

}  // namespace hub::background
