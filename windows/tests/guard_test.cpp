// The single-instance guard over Winsock: a held port keeps a second listener out, a running Hub is
// asked to show itself, and silent peers are given up after the receive time-out.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "single_instance/single_instance.h"

namespace hub::single_instance {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A global object that starts Winsock 2.2 before any test runs, so the tests' socket calls find it
// initialised.
struct Winsock {
  Winsock() {
    WSADATA d{};
    ::WSAStartup(MAKEWORD(2, 2), &d);
  }
} winsock;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A plain listening socket on a free port, standing in for another program that holds the port.
struct PlainListener {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  std::uint16_t port = 0;
  // Binds to port 0, then reads back with getsockname the port the system chose.
  PlainListener() {
    sockaddr_in a = loopback(0);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(s, 8);
    int len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~PlainListener() { ::closesocket(s); }
};

// A failed connect is recorded as a test failure, but the socket is still returned to the caller.
SOCKET connect_to(std::uint16_t port) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = loopback(port);
  EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return s;
}

// Reads until the peer closes the connection (0) or an error occurs (negative). A reply split over
// several recv calls therefore comes back joined.
std::string receive_all(SOCKET s) {
  std::string got;
  char buf[64];
  for (;;) {
    const int n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

TEST(GuardSockets, AHeldPortKeepsASecondListenerOut) {
  auto first = InstanceListener::bind(0);
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = InstanceListener::bind(first->port());
  ASSERT_FALSE(second.ok());
  // A second InstanceListener on the port of the first must fail, with the address-in-use code in
  // its message.
  EXPECT_NE(second.error().find("(error 10048)"), std::string::npos) << second.error();  // WSAEADDRINUSE
  // Another program's socket holds the port just as well.
  PlainListener other;
  EXPECT_FALSE(InstanceListener::bind(other.port).ok());
}

TEST(GuardSockets, ARunningHubAnswersOkAndQueuesOneShowRequest) {
  auto listener = InstanceListener::bind(0);
  ASSERT_TRUE(listener.ok()) << listener.error();
  const std::uint16_t port = listener->port();
  auto channel = make_show_channel();
  // serve_one answers one connection on its own thread while ask_running_hub_to_show connects from
  // this one. It returns true only after an "ok" reply.
  std::thread serve([&] { EXPECT_TRUE(listener->serve_one(channel.sender)); });
  EXPECT_TRUE(ask_running_hub_to_show(port));
  serve.join();
  // The channel then holds exactly one request: the first try_receive_all reports it, and the
  // second finds nothing left.
  EXPECT_TRUE(channel.receiver->try_receive_all());
  EXPECT_FALSE(channel.receiver->try_receive_all());
}

TEST(GuardSockets, OnlyTheWordShowIsAnswered) {
  auto listener = InstanceListener::bind(0);
  ASSERT_TRUE(listener.ok());
  auto channel = make_show_channel();
  struct Case {
    std::string request;
    std::string reply;
  };
  for (const Case& c :
       std::vector<Case>{{" show\r\n", "ok\n"}, {"show", "ok\n"}, {"SHOW\n", ""}, {"show me\n", ""}}) {
    std::thread serve([&] { listener->serve_one(channel.sender); });
    SOCKET peer = connect_to(listener->port());
    ::send(peer, c.request.data(), static_cast<int>(c.request.size()), 0);
    ::shutdown(peer, SD_SEND);  // the end of the stream ends a line without LF
    EXPECT_EQ(receive_all(peer), c.reply) << c.request;
    ::closesocket(peer);
    serve.join();
    // A show request is queued exactly when "ok" was sent.
    EXPECT_EQ(channel.receiver->try_receive_all(), !c.reply.empty()) << c.request;
  }
}

// The peer connects and sends nothing, so serve_one waits LINE_DEADLINE and closes without a
// reply. The window of 100 ms early to 1500 ms late leaves room for scheduling.
TEST(GuardSockets, ASilentPeerIsClosedAfterTheLineDeadline) {
  auto listener = InstanceListener::bind(0);
  ASSERT_TRUE(listener.ok());
  auto channel = make_show_channel();
  std::thread serve([&] { listener->serve_one(channel.sender); });
  SOCKET peer = connect_to(listener->port());
  const auto start = Clock::now();
  EXPECT_EQ(receive_all(peer), "");  // closed without a reply
  const auto took = Clock::now() - start;
  serve.join();
  ::closesocket(peer);
  EXPECT_GE(took, LINE_DEADLINE - 100ms);
  EXPECT_LT(took, LINE_DEADLINE + 1500ms);
  EXPECT_FALSE(channel.receiver->try_receive_all());
}

TEST(GuardSockets, APeerThatAcceptsAndNeverAnswersIsGivenUp) {
  // The connection completes through the listener's backlog. Only the missing reply makes
  // ask_running_hub_to_show wait out LINE_DEADLINE and report failure.
  PlainListener silent;  // accepts through its backlog and never reads or writes
  const auto start = Clock::now();
  EXPECT_FALSE(ask_running_hub_to_show(silent.port));
  const auto took = Clock::now() - start;
  EXPECT_GE(took, LINE_DEADLINE - 100ms);
  EXPECT_LT(took, LINE_DEADLINE + 1500ms);
}

TEST(GuardSockets, NobodyListeningIsARefusalAtOnce) {
  std::uint16_t port = 0;
  {
    // The listener is closed at the end of this block, so its port has no listener. The connection
    // is refused well within CONNECT_TIMEOUT.
    PlainListener gone;
    port = gone.port;
  }
  const auto start = Clock::now();
  EXPECT_FALSE(ask_running_hub_to_show(port));
  EXPECT_LT(Clock::now() - start, CONNECT_TIMEOUT);
}

TEST(GuardSockets, AReplyOtherThanOkIsNoHandOver) {
  // An uppercase "OK", another word, and a close without any reply all count as no hand-over.
  for (const std::string reply : {"OK\n", "no\n", ""}) {
    PlainListener fake;
    std::thread answer([&] {
      SOCKET c = ::accept(fake.s, nullptr, nullptr);
      char buf[16];
      (void)::recv(c, buf, sizeof buf, 0);
      ::send(c, reply.data(), static_cast<int>(reply.size()), 0);
      ::closesocket(c);
    });
    EXPECT_FALSE(ask_running_hub_to_show(fake.port)) << reply;
    answer.join();
  }
  PlainListener crlf;
  std::thread answer([&] {
    SOCKET c = ::accept(crlf.s, nullptr, nullptr);
    char buf[16];
    // The request on the wire is exactly "show\n", 5 bytes. An "ok" ended by CRLF is still
    // accepted.
    EXPECT_EQ(::recv(c, buf, sizeof buf, 0), 5);
    EXPECT_EQ(std::string(buf, 5), "show\n");
    ::send(c, "ok\r\n", 4, 0);
    ::closesocket(c);
  });
  EXPECT_TRUE(ask_running_hub_to_show(crlf.port));
  answer.join();
}

TEST(GuardSockets, StartUpListensThenHandsOver) {
  // Port 0 makes the first start listen on a free port. The second start finds that port held and
  // hands over.
  auto first = start_single_instance(0);
  ASSERT_EQ(first.outcome, GuardOutcome::Listening);
  ASSERT_NE(first.port, 0);
  auto second = start_single_instance(first.port);
  EXPECT_EQ(second.outcome, GuardOutcome::HandedOver);
  // The first Hub's channel got the request from its listener thread.
  const auto end = Clock::now() + 5s;
  bool shown = false;
  while (!shown && Clock::now() < end) {
    shown = first.receiver->try_receive_all();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace hub::single_instance
