// The portable half of the single-instance guard: the ShowRequest channel, the line check, the start-up
// step and serving show requests on the UI thread.

#include "single_instance/single_instance.h"

#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "logging/log.h"
#include "platform/thread.h"
#include "single_instance/single_instance_io.h"
#include "text/unicode.h"

namespace hub::single_instance {

struct ShowChannelState {
  std::mutex mutex;
  std::uint64_t pending = 0;
  bool receiver_alive = true;
  ShowWake wake;
};

bool ShowSender::send() {
  if (!state_) return false;
  ShowWake wake;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    ++state_->pending;
    wake = state_->wake;
  }
  if (wake) wake();
  return true;
}

ShowReceiver::~ShowReceiver() {
  ShowWake gone;  // released outside the lock
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  gone = std::move(state_->wake);
}

bool ShowReceiver::try_receive_all() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->pending, 0) > 0;
}

void ShowReceiver::set_wake(ShowWake wake) {
  ShowWake now;
  {
    std::lock_guard lock(state_->mutex);
    std::swap(state_->wake, wake);  // the old one is released outside the lock
    if (state_->pending > 0) now = state_->wake;
  }
  if (now) now();
}

ShowChannel make_show_channel() {
  auto state = std::make_shared<ShowChannelState>();
  return ShowChannel{ShowSender(state), std::make_shared<ShowReceiver>(state)};
}

bool line_is(std::string_view line, std::string_view word) {
  return text::is_valid_utf8(line) && text::trim_ws(line) == word;
}

namespace detail {

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

std::optional<std::string> read_line(std::intptr_t s) {
  const auto deadline = Clock::now() + LINE_DEADLINE;
  std::string line;
  char buf[MAX_LINE_BYTES];
  for (;;) {
    if (line.size() >= MAX_LINE_BYTES) return std::nullopt;
    if (!wait_readable(s, deadline)) return std::nullopt;
    const long n = receive_some(s, buf, MAX_LINE_BYTES - line.size());
    if (n < 0) return std::nullopt;
    if (n == 0) return line;  // the end of the stream ends the line
    const std::string_view got(buf, static_cast<std::size_t>(n));
    const auto lf = got.find('\n');
    if (lf != std::string_view::npos) {
      line.append(got.substr(0, lf + 1));
      return line;
    }
    line.append(got);
  }
}

void serve_connection(std::intptr_t conn, ShowSender& sender) {
  set_receive_timeout(conn);
  const auto line = read_line(conn);
  if (line && line_is(*line, "show")) {
    // Without a UI side (the Hub is shutting down) nobody would show a window: no "ok", so the asking
    // Hub starts on its own.
    if (sender.send()) (void)send_all(conn, "ok\n");  // a failed reply is ignored
  }
}

bool ask_to_show(std::intptr_t conn) {
  set_receive_timeout(conn);
  if (!send_all(conn, "show\n")) return false;
  const auto reply = read_line(conn);
  return reply && line_is(*reply, "ok");
}

}  // namespace detail

void single_instance_listener(InstanceListener listener, ShowSender sender) {
  for (;;) {
    // A failing accept (for example out of descriptors or other resources) is retried after a pause
    // instead of spinning.
    if (!listener.serve_one(sender)) std::this_thread::sleep_for(ACCEPT_RETRY_PAUSE);
  }
}

GuardStart start_single_instance(std::uint16_t port) {
  auto channel = make_show_channel();
  auto listener = InstanceListener::bind(port);
  if (listener) {
    const std::uint16_t bound = listener->port();
    auto serve = [l = std::move(*listener), s = std::move(channel.sender)]() mutable {
      single_instance_listener(std::move(l), std::move(s));
    };
    if (!platform::start_detached("hub-instance", std::move(serve))) {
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

void deliver_show_requests(const std::shared_ptr<ShowReceiver>& receiver, const hub::WeakWindow& window) {
  std::weak_ptr<ShowReceiver> weak = receiver;
  receiver->set_wake([weak, window] {
    window.post([weak, window](UiPort&) {
      if (auto r = weak.lock()) poll_show_requests(*r, window);
    });
  });
}

void poll_show_requests(ShowReceiver& receiver, const hub::WeakWindow& window) {
  auto shown = window.lock();
  if (!shown) return;
  if (!receiver.try_receive_all()) return;
  const std::string failure = shown->show_window();
  if (!failure.empty()) log::error(log::TARGET_HUB, "showing the window: {}", failure);
  shown->request_redraw();
}

}  // namespace hub::single_instance
