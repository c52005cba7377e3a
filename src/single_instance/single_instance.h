#pragma once
// The single-instance guard. The first Hub listens on 127.0.0.1:INSTANCE_PORT from the thread
// "hub-instance"; a Hub started later connects, sends the line "show" and, when the running Hub answers
// "ok", ends while the running Hub shows its window. Requests reach the UI thread as ShowRequests on an
// in-process channel; each arrival wakes the UI thread (deliver_show_requests), which drains the
// channel (poll_show_requests). Nothing polls while no request comes.
//
// Wire protocol: one request per connection, UTF-8 lines ended by LF. A line is read up to its LF (or
// the end of the stream), at most MAX_LINE_BYTES bytes and within LINE_DEADLINE for the whole line,
// must be valid UTF-8, and is compared after trimming Unicode whitespace, case-sensitively.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/result.h"
#include "ui_port/ui_port.h"

namespace hub::single_instance {

inline constexpr std::uint16_t INSTANCE_PORT = 3661;
inline constexpr std::size_t MAX_LINE_BYTES = 8192;
inline constexpr std::chrono::milliseconds LINE_DEADLINE{2000};
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{1000};
// How long the listener pauses after a failed accept before it tries again.
inline constexpr std::chrono::milliseconds ACCEPT_RETRY_PAUSE{100};

struct ShowChannelState;

// Run on the sending thread each time a ShowRequest has been queued. It must not block: it only asks the
// receiving thread to drain the channel.
using ShowWake = std::function<void()>;

// The sending side of the ShowRequest channel. Sending never blocks.
class ShowSender {
 public:
  explicit ShowSender(std::shared_ptr<ShowChannelState> state) : state_(std::move(state)) {}
  // Queues one ShowRequest and runs the receiver's wake-up; false when the receiving side is gone.
  bool send();

 private:
  std::shared_ptr<ShowChannelState> state_;
};

// The receiving side of the ShowRequest channel (unbounded; ShowRequests carry nothing).
class ShowReceiver {
 public:
  explicit ShowReceiver(std::shared_ptr<ShowChannelState> state) : state_(std::move(state)) {}
  ~ShowReceiver();
  ShowReceiver(const ShowReceiver&) = delete;
  ShowReceiver& operator=(const ShowReceiver&) = delete;
  // Takes every queued request without waiting; true when at least one had arrived.
  bool try_receive_all();
  // Installs the wake-up that every later send runs (an empty one removes it); runs it at once when
  // requests are already waiting. Dropping the receiver drops its wake-up.
  void set_wake(ShowWake wake);

 private:
  std::shared_ptr<ShowChannelState> state_;
};

struct ShowChannel {
  ShowSender sender;
  std::shared_ptr<ShowReceiver> receiver;
};
ShowChannel make_show_channel();

// True when the bytes of a line (its LF included, if any) are valid UTF-8 and, trimmed of Unicode
// whitespace, are exactly word.
bool line_is(std::string_view line, std::string_view word);

// The guard's bound listening socket on 127.0.0.1.
class InstanceListener {
 public:
  // Binds and listens on 127.0.0.1:port (0 picks a free port). Fails while another socket holds the port.
  static Result<InstanceListener> bind(std::uint16_t port);

  InstanceListener(InstanceListener&& other) noexcept;
  InstanceListener& operator=(InstanceListener&& other) noexcept;
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;
  ~InstanceListener();

  std::uint16_t port() const noexcept { return port_; }

  // Waits for the next connection and serves it: a "show" line queues one ShowRequest and is answered
  // "ok" (no reply when the receiving side is gone); anything else (or nothing within the deadline)
  // closes the connection without a reply.
  // False when accepting failed.
  bool serve_one(ShowSender& sender);

 private:
  InstanceListener(std::intptr_t handle, std::uint16_t port) noexcept : handle_(handle), port_(port) {}
  std::intptr_t handle_ = -1;
  std::uint16_t port_ = 0;
};

// Body of the thread "hub-instance": serves connections one at a time, for ever.
[[noreturn]] void single_instance_listener(InstanceListener listener, ShowSender sender);

// The connecting side: asks the Hub listening on 127.0.0.1:port to show its window. True only when it
// answered "ok".
bool ask_running_hub_to_show(std::uint16_t port);

enum class GuardOutcome { Listening, NoGuard, HandedOver };

struct GuardStart {
  GuardOutcome outcome;
  std::shared_ptr<ShowReceiver> receiver;  // always set; never delivers when no listener runs
  std::uint16_t port = 0;                  // the port listened on (Listening only)
};

// Start-up step: binds 127.0.0.1:port and starts the listener thread, or hands over to the Hub that holds
// the port (logging the INFO line; the process should then end), or goes on without a guard.
GuardStart start_single_instance(std::uint16_t port = INSTANCE_PORT);

// UI thread: shows the window once when any request arrived since the last drain.
void poll_show_requests(ShowReceiver& receiver, const hub::WeakWindow& window);

// Serves show requests as they arrive: every arrival (and requests already waiting) posts
// poll_show_requests to the UI thread through window. The wake-up holds the receiver weakly: once the
// caller drops it, the listener sends no "ok" and a posted drain that runs later does nothing.
void deliver_show_requests(const std::shared_ptr<ShowReceiver>& receiver, const hub::WeakWindow& window);

}  // namespace hub::single_instance
