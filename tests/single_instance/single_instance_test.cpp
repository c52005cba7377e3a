// The single-instance guard over real loopback sockets on ephemeral ports.

#include "single_instance/single_instance.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix_socket.h"
#include "support/log_capture.h"
#include "support/memory_ui_port.h"

namespace hub::single_instance {
namespace {

using namespace std::chrono_literals;

using platform::UniqueFd;

UniqueFd connect_to(std::uint16_t port) {
  UniqueFd s = platform::tcp_socket();
  EXPECT_TRUE(platform::connect_loopback(s.get(), port));
  return s;
}

// Everything the peer sends until it closes (or 6 s pass, or the connection is reset).
std::string read_to_end(int fd) {
  std::string got;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + 6s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// A client of the running guard: sends the chunks (pausing between them), optionally closes its sending
// direction, and returns the reply read until the guard closes the connection.
std::string exchange(std::uint16_t port, const std::vector<std::string>& chunks, bool shut_write,
                     std::chrono::milliseconds pause = 0ms) {
  UniqueFd s = connect_to(port);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(pause);
    (void)::send(s.get(), chunks[i].data(), chunks[i].size(), MSG_NOSIGNAL);
  }
  if (shut_write) ::shutdown(s.get(), SHUT_WR);
  return read_to_end(s.get());
}

class RunningGuard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    (void)test::LogCapture::get();
    guard_ = new GuardStart(start_single_instance(0));
  }
  static void TearDownTestSuite() {
    // The listener thread runs until the process ends; only the receiving side goes.
    delete guard_;
    guard_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(guard_->outcome, GuardOutcome::Listening);
    ASSERT_NE(guard_->port, 0);
    (void)guard_->receiver->try_receive_all();
  }
  static std::uint16_t port() { return guard_->port; }
  static ShowReceiver& receiver() { return *guard_->receiver; }

  static GuardStart* guard_;
};
GuardStart* RunningGuard::guard_ = nullptr;

TEST_F(RunningGuard, AnswersOnlyATrimmedShowLine) {
  const std::string pad_ok = "show" + std::string(MAX_LINE_BYTES - 5, ' ') + "\n";  // 8192 bytes with the LF
  const std::string pad_long = "show" + std::string(MAX_LINE_BYTES - 4, ' ') + "\n";
  struct Case {
    const char* name;
    std::string sent;
    bool shut_write;
    bool answered;
  } cases[] = {
      {"show and LF", "show\n", false, true},
      {"CRLF", "show\r\n", false, true},
      {"blanks around", " \t show \t\n", false, true},
      {"Unicode whitespace around", "\xC2\xA0show\xE3\x80\x80\n", false, true},
      {"no LF, then the end of the stream", "show", true, true},
      {"a line of exactly the longest length", pad_ok, false, true},
      {"only the first line counts", "show\nhide\n", false, true},
      {"capital letter", "Show\n", false, false},
      {"capitals", "SHOW\n", false, false},
      {"further words", "show now\n", false, false},
      {"empty line", "\n", false, false},
      {"blank line", " \r\n", false, false},
      {"nothing, then the end of the stream", "", true, false},
      {"invalid UTF-8", "show\xFF\n", false, false},
      {"a line longer than the limit", pad_long, false, false},
      {"other word", "hello\n", false, false},
  };
  for (const auto& c : cases) {
    const std::string reply = exchange(port(), {c.sent}, c.shut_write);
    EXPECT_EQ(reply, c.answered ? "ok\n" : "") << c.name;
    EXPECT_EQ(receiver().try_receive_all(), c.answered) << c.name;
  }
}

TEST_F(RunningGuard, ClosesASilentConnectionAndServesTheNextOne) {
  auto silent = std::async(std::launch::async, [] { return exchange(port(), {}, false); });
  std::this_thread::sleep_for(100ms);  // the silent peer is accepted first; this one waits in the queue
  auto queued = std::async(std::launch::async, [] { return exchange(port(), {"show\n"}, false); });
  EXPECT_EQ(silent.get(), "");
  EXPECT_EQ(queued.get(), "ok\n");
  EXPECT_TRUE(receiver().try_receive_all());
}

TEST_F(RunningGuard, ASlowDripCannotHoldTheListenerPastTheDeadline) {
  // Each byte comes well within a receive time-out, but the whole line not within the deadline.
  const std::string reply = exchange(port(), {"s", "h", "o", "w", "\n"}, false, 600ms);
  EXPECT_EQ(reply, "");
  EXPECT_FALSE(receiver().try_receive_all());
}

TEST_F(RunningGuard, ListensOnANamedThread) {
  // The thread names itself as it starts; give it a moment.
  bool found = false;
  for (int i = 0; i < 100 && !found; ++i) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::string name;
      std::ifstream(task.path() / "comm") >> name;
      found = found || name == "hub-instance";
    }
    if (!found) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(found);
}

TEST_F(RunningGuard, ASecondGuardHandsOverAndEnds) {
  const GuardStart second = start_single_instance(port());
  EXPECT_EQ(second.outcome, GuardOutcome::HandedOver);
  ASSERT_NE(second.receiver, nullptr);
  EXPECT_FALSE(second.receiver->try_receive_all());
  EXPECT_TRUE(receiver().try_receive_all());
  EXPECT_TRUE(test::LogCapture::get().has_line(
      "INFO", "BrindlecotHub::background", "another Brindlecot Hub is running; asked it to show its window"));
}

// A program other than a Hub that holds the port: it accepts one connection, checks the request and
// answers with the given bytes (or stays silent for 3 s), then closes.
class FakeHolder {
 public:
  explicit FakeHolder(std::optional<std::string> reply) : fd_(platform::tcp_socket()) {
    EXPECT_TRUE(platform::bind_loopback(fd_.get(), 0));
    EXPECT_EQ(::listen(fd_.get(), 4), 0);
    port_ = platform::local_port(fd_.get());
    server_ = std::async(std::launch::async, [this, reply] {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return std::string("<no connection>");
      UniqueFd conn(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      std::string request;
      char buf[64];
      while (request.size() < 5) {
        pollfd q{conn.get(), POLLIN, 0};
        if (::poll(&q, 1, 3000) <= 0) break;
        const ssize_t n = ::recv(conn.get(), buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      if (reply) {
        (void)::send(conn.get(), reply->data(), reply->size(), MSG_NOSIGNAL);
      } else {
        // Silent: hold the connection until the other side gives up and closes.
        request += read_to_end(conn.get());
      }
      return request;
    });
  }
  std::uint16_t port() const { return port_; }
  // What the connecting side sent.
  std::string request() { return server_.get(); }

 private:
  UniqueFd fd_;
  std::uint16_t port_ = 0;
  std::future<std::string> server_;
};

TEST(ConnectingSide, HandsOverOnlyForATrimmedOk) {
  struct Case {
    const char* name;
    std::optional<std::string> reply;
    GuardOutcome outcome;
  } cases[] = {
      {"ok and LF", std::string("ok\n"), GuardOutcome::HandedOver},
      {"ok and CRLF", std::string("ok\r\n"), GuardOutcome::HandedOver},
      {"blanks around", std::string("  ok\t\n"), GuardOutcome::HandedOver},
      {"ok, then the end of the stream", std::string("ok"), GuardOutcome::HandedOver},
      {"capitals", std::string("OK\n"), GuardOutcome::NoGuard},
      {"further words", std::string("ok then\n"), GuardOutcome::NoGuard},
      {"another word", std::string("okay\n"), GuardOutcome::NoGuard},
      {"invalid UTF-8", std::string("ok\xC3\n"), GuardOutcome::NoGuard},
      {"closed without a word", std::string(), GuardOutcome::NoGuard},
      {"silence", std::nullopt, GuardOutcome::NoGuard},
  };
  for (const auto& c : cases) {
    FakeHolder holder(c.reply);
    const GuardStart start = start_single_instance(holder.port());
    EXPECT_EQ(start.outcome, c.outcome) << c.name;
    ASSERT_NE(start.receiver, nullptr);
    EXPECT_FALSE(start.receiver->try_receive_all()) << c.name;
    EXPECT_EQ(holder.request(), "show\n") << c.name;  // exactly these 5 bytes, nothing more
  }
}

TEST(ConnectingSide, ABoundButDeafPortMeansNoGuard) {
  // A socket that is bound but does not listen keeps the bind out and refuses connections.
  UniqueFd s = platform::tcp_socket();
  ASSERT_TRUE(platform::bind_loopback(s.get(), 0));
  const std::uint16_t port = platform::local_port(s.get());
  const GuardStart start = start_single_instance(port);
  EXPECT_EQ(start.outcome, GuardOutcome::NoGuard);
  EXPECT_FALSE(ask_running_hub_to_show(port));
}

TEST(Listener, RebindsRightAfterServingAConnection) {
  auto first = InstanceListener::bind(0);
  ASSERT_TRUE(first.ok()) << first.error();
  const std::uint16_t port = first->port();
  // While it listens, nobody else can bind the port.
  EXPECT_FALSE(InstanceListener::bind(port).ok());
  auto channel = make_show_channel();
  auto client = std::async(std::launch::async, [port] { return exchange(port, {"show\n"}, false); });
  EXPECT_TRUE(first->serve_one(channel.sender));
  EXPECT_EQ(client.get(), "ok\n");
  EXPECT_TRUE(channel.receiver->try_receive_all());
  // The served connection lingers in TIME-WAIT on the port; a new listener binds all the same.
  { auto gone = std::move(first.value()); }
  auto again = InstanceListener::bind(port);
  EXPECT_TRUE(again.ok()) << again.error();
}

TEST(Listener, GivesNoReplyWhenTheUiSideIsGone) {
  auto listener = InstanceListener::bind(0);
  ASSERT_TRUE(listener.ok()) << listener.error();
  auto channel = make_show_channel();
  channel.receiver.reset();
  const std::uint16_t port = listener->port();
  auto client = std::async(std::launch::async, [port] { return exchange(port, {"show\n"}, false); });
  EXPECT_TRUE(listener->serve_one(channel.sender));
  EXPECT_EQ(client.get(), "");
}

TEST(Listener, AHubStartedWhileTheRunningOneShutsDownStartsOnItsOwn) {
  GuardStart running = start_single_instance(0);
  ASSERT_EQ(running.outcome, GuardOutcome::Listening);
  running.receiver.reset();  // the running Hub's UI side is gone; its listener still holds the port
  const GuardStart second = start_single_instance(running.port);
  EXPECT_EQ(second.outcome, GuardOutcome::NoGuard);
}

TEST(ShowChannel, CountsEveryRequestOnceAndKnowsWhenTheReceiverIsGone) {
  auto channel = make_show_channel();
  EXPECT_FALSE(channel.receiver->try_receive_all());
  EXPECT_TRUE(channel.sender.send());
  EXPECT_TRUE(channel.sender.send());
  EXPECT_TRUE(channel.receiver->try_receive_all());
  EXPECT_FALSE(channel.receiver->try_receive_all());
  channel.receiver.reset();
  EXPECT_FALSE(channel.sender.send());
}

using CountingWindow = test::MemoryUiPort;  // counts shows and redraws

TEST_F(RunningGuard, ThreeWaitingRequestsShowTheWindowOnce) {
  auto window = std::make_shared<CountingWindow>();
  const WeakWindow handle(std::this_thread::get_id(), window);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(exchange(port(), {"show\n"}, false), "ok\n");
  poll_show_requests(receiver(), handle);
  EXPECT_EQ(window->shows(), 1);
  EXPECT_EQ(window->redraws(), 1);
  poll_show_requests(receiver(), handle);  // nothing new
  EXPECT_EQ(window->shows(), 1);
  EXPECT_EQ(window->redraws(), 1);
}

TEST(PollShowRequests, ShowsOnlyOnTheUiThreadWhileTheWindowExists) {
  auto channel = make_show_channel();
  auto window = std::make_shared<CountingWindow>();
  std::thread::id other;
  std::thread([&] { other = std::this_thread::get_id(); }).join();
  ASSERT_TRUE(channel.sender.send());
  poll_show_requests(*channel.receiver, WeakWindow(other, window));  // not the UI thread: nothing
  EXPECT_EQ(window->shows(), 0);
  poll_show_requests(*channel.receiver, WeakWindow(std::this_thread::get_id(), window));  // still queued
  EXPECT_EQ(window->shows(), 1);

  ASSERT_TRUE(channel.sender.send());
  const WeakWindow handle(std::this_thread::get_id(), window);
  window.reset();
  poll_show_requests(*channel.receiver, handle);  // the window is gone: nothing, no crash
}

TEST(PollShowRequests, AFailedShowIsLoggedAndStillRedraws) {
  auto channel = make_show_channel();
  auto window = std::make_shared<CountingWindow>();
  window->set_show_result("no native window");
  const WeakWindow handle(std::this_thread::get_id(), window);
  (void)test::LogCapture::get();
  ASSERT_TRUE(channel.sender.send());
  poll_show_requests(*channel.receiver, handle);
  EXPECT_EQ(window->shows(), 1);
  EXPECT_EQ(window->redraws(), 1);
  EXPECT_TRUE(
      test::LogCapture::get().has_line("ERROR", "BrindlecotHub", "showing the window: no native window"));
  // The next request tries again.
  ASSERT_TRUE(channel.sender.send());
  poll_show_requests(*channel.receiver, handle);
  EXPECT_EQ(window->shows(), 2);
}

// Show requests wake the UI thread through the posting seam as they arrive; nothing is posted while
// nothing happens.
class ShowWakeUp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(guard_.outcome, GuardOutcome::Listening);
    window_ = posts_.window(port_);
  }
  // Waits until the listener has posted (it posts before it replies, but give the thread a moment).
  bool wait_for_posts(std::size_t n) {
    for (int i = 0; i < 200 && posts_.pending() < n; ++i) std::this_thread::sleep_for(5ms);
    return posts_.pending() >= n;
  }

  GuardStart guard_ = start_single_instance(0);
  test::ManualPostTarget posts_;
  std::shared_ptr<test::MemoryUiPort> port_ = std::make_shared<test::MemoryUiPort>();
  WeakWindow window_;
};

TEST_F(ShowWakeUp, ARequestIsServedWithoutAnyTimer) {
  deliver_show_requests(guard_.receiver, window_);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(posts_.pending(), 0u);  // at rest nothing is posted

  ASSERT_EQ(exchange(guard_.port, {"show\n"}, false), "ok\n");
  ASSERT_TRUE(wait_for_posts(1));
  posts_.run_pending();
  EXPECT_EQ(port_->shows(), 1u);
  EXPECT_EQ(port_->redraws(), 1u);

  // Requests that arrive before the UI thread gets round to them show the window once.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(exchange(guard_.port, {"show\n"}, false), "ok\n");
  ASSERT_TRUE(wait_for_posts(1));
  posts_.run_pending();
  EXPECT_EQ(port_->shows(), 2u);
  EXPECT_EQ(port_->redraws(), 2u);
}

TEST_F(ShowWakeUp, ARequestThatCameBeforeTheWindowIsServedOnceItIs) {
  ASSERT_EQ(exchange(guard_.port, {"show\n"}, false), "ok\n");
  EXPECT_EQ(posts_.pending(), 0u);
  deliver_show_requests(guard_.receiver, window_);
  EXPECT_EQ(posts_.pending(), 1u);
  posts_.run_pending();
  EXPECT_EQ(port_->shows(), 1u);
}

TEST_F(ShowWakeUp, AWakeUpAfterTheReceiverWentDoesNothing) {
  deliver_show_requests(guard_.receiver, window_);
  ASSERT_EQ(exchange(guard_.port, {"show\n"}, false), "ok\n");
  ASSERT_TRUE(wait_for_posts(1));
  guard_.receiver.reset();
  posts_.run_pending();
  EXPECT_EQ(port_->shows(), 0u);
  // From now on the listener has no UI side: no reply, nothing posted.
  EXPECT_EQ(exchange(guard_.port, {"show\n"}, false), "");
  EXPECT_EQ(posts_.pending(), 0u);
}

}  // namespace
}  // namespace hub::single_instance
