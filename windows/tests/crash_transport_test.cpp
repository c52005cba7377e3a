// The crash-report sender against loopback services that accept a report and then never answer, or
// answer one byte every 2 s: each post ends by the whole exchange's 30 s, and at once when abandoned.
// And the proxy it goes through, taken from the proxy variables as the HTTP client takes them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "logging/crash_transport.h"
#include "support/http_test_server.h"
#include "support/temp_env.h"
#include "support/test_socket.h"

namespace hub::crash {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Accepts one connection, reads what the client sends first, then answers one byte every 2 s (an
// answer that never ends) until it is stopped.
class TricklingService {
 public:
  TricklingService() {
    listener_ = test::listen_loopback(port_);
    thread_ = std::thread([this] { run(); });
  }
  ~TricklingService() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    wakeup_.signal();
    thread_.join();
    test::close_socket(listener_);
  }
  std::uint16_t port() const { return port_; }
  bool wait_for_request(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return got_request_; });
  }

 private:
  void run() {
    if (listener_ == test::kNoSocket || !wakeup_.wait_readable(listener_)) return;
    const test::Socket s = test::accept_connection(listener_);
    if (s == test::kNoSocket) return;
    char buffer[4096];
    if (wakeup_.wait_readable(s) && test::receive_some(s, buffer, sizeof buffer) > 0) {
      std::lock_guard lock(mutex_);
      got_request_ = true;
    }
    cv_.notify_all();
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'x');
    std::unique_lock lock(mutex_);
    for (char c : answer) {
      if (!test::send_all(s, std::string_view(&c, 1))) break;
      if (cv_.wait_for(lock, 2s, [this] { return stopping_; })) break;
    }
    lock.unlock();
    test::shut_down(s);
    test::close_socket(s);
  }

  test::Socket listener_ = test::kNoSocket;
  std::uint16_t port_ = 0;
  test::Wakeup wakeup_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool got_request_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

EnvelopePost envelope_to(const std::string& url) {
  return EnvelopePost{url, "Sentry sentry_version=7, sentry_key=0123456789abcdef0123456789abcdef",
                      "BrindlecotHub/test", "{}\n{\"type\":\"event\"}\n{}\n"};
}

// No proxy variable set, and none of the system's applies.
struct NoProxies {
  test::ScopedEnv vars[8] = {{"http_proxy", std::nullopt},  {"HTTP_PROXY", std::nullopt},
                             {"https_proxy", std::nullopt}, {"HTTPS_PROXY", std::nullopt},
                             {"all_proxy", std::nullopt},   {"ALL_PROXY", std::nullopt},
                             {"no_proxy", std::nullopt},    {"NO_PROXY", std::nullopt}};
};

TEST(CrashTransport, AServiceThatNeverAnswersIsLeftByTheDeadline) {
  NoProxies no_proxies;
  test::HttpTestServer service;
  service.route("/api/42/envelope/", test::HttpResponse{200, "{}", {}, 120s});
  Transport transport;
  std::atomic<bool> abandon{false};
  const auto start = Clock::now();
  transport.post(envelope_to(service.url("/api/42/envelope/")), abandon);
  const auto took = Clock::now() - start;
  EXPECT_EQ(service.count("/api/42/envelope/"), 1u);
  EXPECT_LT(took, 33s);
}

TEST(CrashTransport, AServiceThatTricklesItsAnswerIsLeftByTheDeadline) {
  NoProxies no_proxies;
  TricklingService service;
  Transport transport;
  std::atomic<bool> abandon{false};
  const auto start = Clock::now();
  transport.post(envelope_to("http://127.0.0.1:" + std::to_string(service.port()) + "/api/42/envelope/"),
                 abandon);
  const auto took = Clock::now() - start;
  EXPECT_TRUE(service.wait_for_request(0s));
  EXPECT_LT(took, 33s);
}

TEST(CrashTransport, AbandonEndsAPostThatWaitsForItsAnswer) {
  NoProxies no_proxies;
  test::HttpTestServer service;
  service.route("/api/42/envelope/", test::HttpResponse{200, "{}", {}, 120s});
  Transport transport;
  std::atomic<bool> abandon{false};
  std::optional<Clock::time_point> abandoned;
  std::thread abandoner([&] {
    if (service.wait_for_requests(1, 10s)) std::this_thread::sleep_for(1s);
    abandoned = Clock::now();
    abandon.store(true);
  });
  transport.post(envelope_to(service.url("/api/42/envelope/")), abandon);
  const auto ended = Clock::now();
  abandoner.join();
  EXPECT_EQ(service.count("/api/42/envelope/"), 1u);
  EXPECT_LT(ended - *abandoned, 3s);
}

// The proxy for an http:// service is http_proxy's, unless no_proxy lists the service's host; with no
// proxy variable the post goes straight to the service (the system's own proxy settings are not read).
TEST(CrashTransport, TheProxyComesFromTheProxyVariables) {
  test::HttpTestServer service, proxy;
  service.route("/api/42/envelope/", test::HttpResponse{200, "{}"});
  const std::string url = service.url("/api/42/envelope/");
  struct Case {
    const char* name;
    std::optional<std::string> http_proxy, all_proxy, no_proxy;
    bool through_proxy;
  } cases[] = {
      {"http_proxy", proxy.url(""), std::nullopt, std::nullopt, true},
      {"all_proxy", std::nullopt, proxy.url(""), std::nullopt, true},
      {"http_proxy with the host in no_proxy", proxy.url(""), std::nullopt, "localhost,127.0.0.1", false},
      {"no proxy variable", std::nullopt, std::nullopt, std::nullopt, false},
  };
  std::size_t to_service = 0, to_proxy = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoProxies none;
    test::ScopedEnv http("http_proxy", c.http_proxy), all("all_proxy", c.all_proxy),
        no("no_proxy", c.no_proxy);
    Transport transport;
    std::atomic<bool> abandon{false};
    transport.post(envelope_to(url), abandon);
    (c.through_proxy ? to_proxy : to_service) += 1;
    EXPECT_EQ(service.count("/api/42/envelope/"), to_service);
    ASSERT_EQ(proxy.requests().size(), to_proxy);
    if (c.through_proxy) {
      EXPECT_EQ(proxy.requests().back().target, url);
    }
  }
}

}  // namespace
}  // namespace hub::crash
