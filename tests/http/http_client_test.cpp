// The shared HTTP client against the local test server over loopback, on a real io_context.
#include "http/http_client.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "support/c_locale.h"
#include "support/http_test_server.h"
#include "support/linux_only.h"
#include "support/temp_env.h"
#include "support/test_socket.h"
#include "support/tls_test_server.h"

namespace hub::http {
namespace {

using namespace std::chrono_literals;
using test::HttpRequest;
using test::HttpResponse;
using test::HttpTestServer;

constexpr auto NO_TIMEOUT = std::chrono::milliseconds(0);
const char* const PROXY_VARS[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                  "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

ClientOptions hub_options() {
  return ClientOptions{.user_agent = "BrindlecotHub/v4.1.2"};
}

template <class T>
asio::awaitable<void> deliver(asio::awaitable<T> work, std::shared_ptr<std::promise<T>> out) {
  try {
    T value = co_await std::move(work);
    out->set_value(std::move(value));
  } catch (...) {
    out->set_exception(std::current_exception());
  }
}

// A client on an io_context served by four threads (as the task runtime has), with the proxy variables
// cleared for the test.
class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() {
    for (const char* name : PROXY_VARS) {
      if (const char* v = std::getenv(name)) saved_env_[name] = v;
      test::set_env(name, std::nullopt);
    }
    auto made = Client::create(io_, hub_options());
    if (!made) throw std::runtime_error(made.error());
    client_.emplace(std::move(made.value()));
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~HttpClientTest() override {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    for (const char* name : PROXY_VARS) test::set_env(name, std::nullopt);
    for (const auto& [k, v] : saved_env_) test::set_env(k, v);
  }

  template <class T>
  T run(asio::awaitable<T> work) {
    auto out = std::make_shared<std::promise<T>>();
    auto fut = out->get_future();
    auto task = deliver(std::move(work), out);
    asio::co_spawn(io_, std::move(task), asio::detached);
    if (fut.wait_for(30s) != std::future_status::ready) throw std::runtime_error("request never completed");
    return fut.get();
  }

  Result<std::string> text(const std::string& url, std::chrono::milliseconds timeout = 5s) {
    return run(client_->get_text(url, timeout));
  }

  // A GET started on the io_context; its outcome arrives in the future.
  std::future<Result<std::string>> start_text(const std::string& url, std::chrono::milliseconds timeout) {
    auto out = std::make_shared<std::promise<Result<std::string>>>();
    auto fut = out->get_future();
    auto task = deliver(client_->get_text(url, timeout), out);
    asio::co_spawn(io_, std::move(task), asio::detached);
    return fut;
  }

  // GETs of url(i) for i in [0, n), all in flight at once; their outcomes in order.
  std::vector<Result<std::string>> texts_at_once(int n, const std::function<std::string(int)>& url,
                                                 std::chrono::milliseconds timeout) {
    std::vector<std::future<Result<std::string>>> futures;
    for (int i = 0; i < n; ++i) futures.push_back(start_text(url(i), timeout));
    std::vector<Result<std::string>> results;
    for (auto& f : futures) {
      if (f.wait_for(30s) != std::future_status::ready) throw std::runtime_error("request never completed");
      results.push_back(f.get());
    }
    return results;
  }

  struct Streamed {
    Result<void> result;
    std::vector<std::optional<std::uint64_t>> starts;
    std::string body;
    std::size_t calls = 0;   // of on_chunks
    std::size_t chunks = 0;  // pieces handed over
  };
  Streamed stream(const std::string& url, bool start_ok = true, std::size_t stop_after_calls = SIZE_MAX) {
    auto s = std::make_shared<Streamed>();
    StreamHandlers h;
    h.on_start = [s, start_ok](std::optional<std::uint64_t> len) -> asio::awaitable<bool> {
      s->starts.push_back(len);
      co_return start_ok;
    };
    h.on_chunks = [s, stop_after_calls](std::vector<std::string> chunks) -> asio::awaitable<bool> {
      for (const std::string& chunk : chunks) s->body.append(chunk);
      s->chunks += chunks.size();
      co_return ++s->calls < stop_after_calls;
    };
    s->result = run(client_->get_stream(url, 5s, std::move(h)));
    return *s;
  }

  HttpTestServer server_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::optional<Client> client_;
  std::vector<std::thread> threads_;
  std::map<std::string, std::string> saved_env_;
};

TEST_F(HttpClientTest, TextBodyWithUserAgentAndAccept) {
  server_.route("/hello", HttpResponse{.body = "h\xC3\xA9llo"});
  auto r = text(server_.url("/hello"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "h\xC3\xA9llo");
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].header("user-agent"), "BrindlecotHub/v4.1.2");
  EXPECT_EQ(reqs[0].header("accept"), "*/*");
  EXPECT_EQ(reqs[0].header("accept-encoding"), "");  // Content-Length must count the bytes delivered
}

TEST_F(HttpClientTest, InvalidUtf8IsReplacedInTextButKeptInBytes) {
  server_.route("/bad", HttpResponse{.body = std::string("a\xFF"
                                                         "b\xC3",
                                                         4)});
  auto t = text(server_.url("/bad"));
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(*t,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  auto b = run(client_->get_bytes(server_.url("/bad"), 5s));
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(*b, std::string("a\xFF"
                            "b\xC3",
                            4));
}

TEST_F(HttpClientTest, ErrorStatusesFailWithTheirTexts) {
  struct Case {
    int status;
    const char* expected_prefix;
  };
  const Case cases[] = {
      {404, "HTTP status client error (404 Not Found) for url ("},
      {403, "HTTP status client error (403 Forbidden) for url ("},
      {500, "HTTP status server error (500 Internal Server Error) for url ("},
      {503, "HTTP status server error (503 Service Unavailable) for url ("},
      {599, "HTTP status server error (599 Status) for url ("},  // unknown code: the server's phrase
  };
  for (const auto& c : cases) {
    std::string path = "/status" + std::to_string(c.status);
    server_.route(path, HttpResponse{.status = c.status, .body = "error page"});
    std::string url = server_.url(path);
    auto r = text(url);
    ASSERT_FALSE(r.ok()) << c.status;
    EXPECT_EQ(r.error(), c.expected_prefix + url + ")");
    // A streamed GET fails the same way and never sees the error page.
    auto s = stream(url);
    ASSERT_FALSE(s.result.ok());
    EXPECT_EQ(s.result.error(), c.expected_prefix + url + ")");
    EXPECT_TRUE(s.starts.empty());
    EXPECT_EQ(s.body, "");
  }
  // Below 400 is no failure.
  server_.route("/nocontent", HttpResponse{.status = 204});
  auto ok = text(server_.url("/nocontent"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, "");
}

TEST_F(HttpClientTest, TransportFailures) {
  server_.route("/drop", HttpResponse{.close_without_reply = true});
  std::string url = server_.url("/drop");
  auto dropped = text(url);
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error(), "error sending request for url (" + url + "): Empty reply from server");

  // A port nobody listens on.
  std::string closed_url;
  {
    HttpTestServer gone;
    closed_url = gone.url("/x");
  }
  auto refused = text(closed_url);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("error sending request for url (" + closed_url + "): ", 0), 0u)
      << refused.error();
}

TEST_F(HttpClientTest, PerRequestTimeout) {
  server_.route("/slow", HttpResponse{.body = "late", .delay = 5s});
  std::string url = server_.url("/slow");
  auto r = text(url, 300ms);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "error sending request for url (" + url + "): operation timed out");
  // The same client still serves other requests afterwards.
  server_.route("/fast", HttpResponse{.body = "ok"});
  auto again = text(server_.url("/fast"), 5s);
  ASSERT_TRUE(again.ok()) << again.error();
}

TEST_F(HttpClientTest, NoTimeoutMeansWaitingForTheReply) {
  server_.route("/later", HttpResponse{.body = "done", .delay = 700ms});
  auto r = text(server_.url("/later"), NO_TIMEOUT);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "done");
}

TEST_F(HttpClientTest, RedirectsFollowedAtMostTen) {
  // /hop?n=N redirects to /hop?n=N-1 until /hop?n=0 answers.
  server_.route("/hop", [](const HttpRequest& req) {
    int n = std::stoi(req.target.substr(req.target.find("n=") + 2));
    if (n == 0) return HttpResponse{.body = "arrived"};
    return HttpResponse{
        .status = 302, .body = "moved", .headers = {{"Location", "/hop?n=" + std::to_string(n - 1)}}};
  });
  auto ten = text(server_.url("/hop?n=10"));
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(*ten, "arrived");
  EXPECT_EQ(server_.count("/hop"), 11u);

  std::string url = server_.url("/hop?n=11");
  auto eleven = text(url);
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error().rfind("error sending request for url (" + url + "): ", 0), 0u) << eleven.error();
  EXPECT_NE(eleven.error().find("redirect"), std::string::npos) << eleven.error();
  EXPECT_EQ(server_.count("/hop"), 11u + 11u);  // the 11th redirect is not followed
}

TEST_F(HttpClientTest, TheTimeOutSpansEveryRedirectHop) {
  // Each hop answers after 250 ms: three of them don't fit into 600 ms, though each one alone would.
  server_.route("/slow-hop", [](const HttpRequest& req) {
    int n = std::stoi(req.target.substr(req.target.find("n=") + 2));
    if (n == 0) return HttpResponse{.body = "arrived", .delay = 250ms};
    return HttpResponse{
        .status = 302, .headers = {{"Location", "/slow-hop?n=" + std::to_string(n - 1)}}, .delay = 250ms};
  });
  const std::string url = server_.url("/slow-hop?n=2");
  auto r = text(url, 600ms);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "error sending request for url (" + url + "): operation timed out");
  auto enough = text(url, 5s);
  ASSERT_TRUE(enough.ok()) << enough.error();
  EXPECT_EQ(*enough, "arrived");
}

TEST_F(HttpClientTest, RedirectToAnotherProtocolIsRefused) {
  server_.route("/to-file", HttpResponse{.status = 302, .headers = {{"Location", "file:///etc/hostname"}}});
  auto r = text(server_.url("/to-file"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("file"), std::string::npos) << r.error();
  // Nor is such a URL fetched when asked for directly.
  auto direct = text("file:///etc/hostname");
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().rfind("error sending request for url (file:///etc/hostname): ", 0), 0u)
      << direct.error();
}

TEST_F(HttpClientTest, StreamReportsTheDeclaredLengthOfTheFinalResponse) {
  std::string big;
  for (int i = 0; i < 300000; ++i) big.push_back(static_cast<char>('a' + i % 26));
  server_.route("/big", HttpResponse{.body = big});
  server_.route("/chunked", HttpResponse{.body = big, .chunked = true});
  server_.route("/moved",
                HttpResponse{.status = 301, .body = "elsewhere", .headers = {{"Location", "/big"}}});
  server_.route("/empty", HttpResponse{.body = ""});

  auto with_length = stream(server_.url("/big"));
  ASSERT_TRUE(with_length.result.ok()) << with_length.result.error();
  ASSERT_EQ(with_length.starts.size(), 1u);
  EXPECT_EQ(with_length.starts[0], std::optional<std::uint64_t>(big.size()));
  EXPECT_EQ(with_length.body, big);
  EXPECT_GT(with_length.chunks, 1u);

  auto chunked = stream(server_.url("/chunked"));
  ASSERT_TRUE(chunked.result.ok()) << chunked.result.error();
  ASSERT_EQ(chunked.starts.size(), 1u);
  EXPECT_EQ(chunked.starts[0], std::nullopt);
  EXPECT_EQ(chunked.body, big);

  auto redirected = stream(server_.url("/moved"));
  ASSERT_TRUE(redirected.result.ok()) << redirected.result.error();
  ASSERT_EQ(redirected.starts.size(), 1u);
  EXPECT_EQ(redirected.starts[0], std::optional<std::uint64_t>(big.size()));
  EXPECT_EQ(redirected.body, big);

  auto empty = stream(server_.url("/empty"));
  ASSERT_TRUE(empty.result.ok()) << empty.result.error();
  ASSERT_EQ(empty.starts.size(), 1u);  // on_start runs even without a body
  EXPECT_EQ(empty.starts[0], std::optional<std::uint64_t>(0));
  EXPECT_EQ(empty.chunks, 0u);
}

TEST_F(HttpClientTest, HandlersReturningFalseAbort) {
  server_.route("/big", HttpResponse{.body = std::string(300000, 'x')});
  std::string url = server_.url("/big");

  auto stopped = stream(url, true, 1);
  ASSERT_FALSE(stopped.result.ok());
  EXPECT_EQ(stopped.result.error(), "error reading response body for url (" + url + "): aborted");
  EXPECT_EQ(stopped.calls, 1u);

  auto refused = stream(url, false);
  ASSERT_FALSE(refused.result.ok());
  EXPECT_EQ(refused.result.error(), "error reading response body for url (" + url + "): aborted");
  EXPECT_EQ(refused.chunks, 0u);
}

TEST_F(HttpClientTest, AStreamHandlerThatTakesItsTimeHoldsUpNoOtherRequest) {
  server_.route("/file", HttpResponse{.body = std::string(100000, 'f')});
  server_.route("/quick", HttpResponse{.body = "quick"});
  auto entered = std::make_shared<std::promise<void>>();
  auto release = std::make_shared<std::atomic<bool>>(false);
  StreamHandlers h;
  // A file that takes long to create (a slow disk, a name that blocks on open).
  h.on_start = [entered, release](std::optional<std::uint64_t>) -> asio::awaitable<bool> {
    entered->set_value();
    for (int i = 0; i < 500 && !release->load(); ++i) std::this_thread::sleep_for(10ms);
    co_return true;
  };
  auto body = std::make_shared<std::string>();
  h.on_chunks = [body](std::vector<std::string> chunks) -> asio::awaitable<bool> {
    for (const std::string& chunk : chunks) body->append(chunk);
    co_return true;
  };
  auto out = std::make_shared<std::promise<Result<void>>>();
  auto streamed = out->get_future();
  asio::co_spawn(io_, deliver(client_->get_stream(server_.url("/file"), 10s, std::move(h)), out),
                 asio::detached);
  ASSERT_EQ(entered->get_future().wait_for(5s), std::future_status::ready);

  const auto start = std::chrono::steady_clock::now();
  auto quick = text(server_.url("/quick"), 2s);
  const auto took = std::chrono::steady_clock::now() - start;
  release->store(true);
  ASSERT_TRUE(quick.ok()) << quick.error();
  EXPECT_EQ(*quick, "quick");
  EXPECT_LT(took, 1s);
  ASSERT_EQ(streamed.wait_for(10s), std::future_status::ready);
  Result<void> r = streamed.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*body, std::string(100000, 'f'));
}

TEST_F(HttpClientTest, AStreamWhoseHandlersFallBehindPausesItsTransfer) {
  // A server that sends a large body as fast as the connection takes it, and counts what it got out.
  constexpr std::size_t TOTAL = 64u << 20;
  std::uint16_t port = 0;
  const test::Socket listener = test::listen_loopback(port);
  ASSERT_NE(listener, test::kNoSocket);
  std::atomic<std::size_t> sent{0};
  std::atomic<bool> stop{false};
  std::atomic<test::Socket> connection{test::kNoSocket};
  std::thread server([&] {
    const test::Socket c = test::accept_connection(listener);
    if (c == test::kNoSocket) return;
    connection = c;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const std::ptrdiff_t n = test::receive_some(c, buf, sizeof buf);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(TOTAL) + "\r\n\r\n";
    if (!test::send_all(c, head)) return;
    const std::string block(65536, 'b');
    while (sent.load() < TOTAL && !stop.load()) {
      if (!test::send_all(c, std::string_view(block).substr(0, TOTAL - sent.load()))) return;
      sent += std::min(block.size(), TOTAL - sent.load());
    }
  });

  auto release = std::make_shared<std::atomic<bool>>(false);
  auto received = std::make_shared<std::atomic<std::size_t>>(0);
  StreamHandlers h;
  // Paused for the handlers is not stalled: the wait below is longer than this.
  h.stall_timeout = 1s;
  // A disk that takes its time: the first piece is written only once the test lets it.
  h.on_chunks = [release, received](std::vector<std::string> chunks) -> asio::awaitable<bool> {
    while (!release->load()) {
      asio::steady_timer pause(co_await asio::this_coro::executor, 5ms);
      co_await pause.async_wait(asio::use_awaitable);
    }
    for (const std::string& chunk : chunks) *received += chunk.size();
    co_return true;
  };
  auto out = std::make_shared<std::promise<Result<void>>>();
  auto streamed = out->get_future();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big";
  asio::co_spawn(io_, deliver(client_->get_stream(url, 60s, std::move(h)), out), asio::detached);

  // The server gets out what the buffer and the connection hold, then has to wait.
  std::size_t before = 0;
  for (int i = 0; i < 100 && (sent.load() == 0 || sent.load() != before); ++i) {
    before = sent.load();
    std::this_thread::sleep_for(300ms);
  }
  std::this_thread::sleep_for(2500ms);
  const std::size_t held_back = sent.load();
  release->store(true);
  const bool done = streamed.wait_for(60s) == std::future_status::ready;
  stop.store(true);
  // A send still blocked (the client gave up) returns.
  if (connection.load() != test::kNoSocket) test::shut_down(connection.load());
  server.join();
  if (connection.load() != test::kNoSocket) test::close_socket(connection.load());
  test::close_socket(listener);
  EXPECT_GT(held_back, 0u);
  EXPECT_LT(held_back, 32u << 20) << "the whole body was read while nothing was handled";
  ASSERT_TRUE(done);
  Result<void> r = streamed.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(received->load(), TOTAL);
}

TEST_F(HttpClientTest, NoChildInheritsTheClientsConnections) {
  server_.route("/kept", HttpResponse{.body = "kept alive"});
  ASSERT_TRUE(text(server_.url("/kept")).ok());
  const std::set<std::string> held = test::sockets_connected_to(server_.port());
  ASSERT_FALSE(held.empty()) << "the connection should stay in the cache";

  // A child started the plain way, as any library in the process might: it keeps whatever is not
  // close-on-exec.
  const std::string seen = test::descriptors_of_a_spawned_child();
  ASSERT_FALSE(seen.empty());
  for (const std::string& socket : held)
    EXPECT_EQ(seen.find(socket), std::string::npos) << socket << "\n" << seen;
}

TEST_F(HttpClientTest, GetBytesCap) {
  server_.route("/thousand", HttpResponse{.body = std::string(1000, 'b')});
  server_.route("/thousand-chunked", HttpResponse{.body = std::string(1000, 'b'), .chunked = true});
  for (const char* path : {"/thousand", "/thousand-chunked"}) {
    std::string url = server_.url(path);
    auto fits = run(client_->get_bytes(url, 5s, 1000));
    ASSERT_TRUE(fits.ok()) << path << ": " << fits.error();
    EXPECT_EQ(fits->size(), 1000u);
    auto over = run(client_->get_bytes(url, 5s, 999));
    ASSERT_FALSE(over.ok()) << path;
    EXPECT_EQ(over.error(), "error reading response body for url (" + url + "): body larger than 999 bytes");
  }
}

TEST_F(HttpClientTest, ManyConcurrentRequests) {
  server_.route("/echo",
                [](const HttpRequest& req) { return HttpResponse{.body = req.target, .delay = 50ms}; });
  constexpr int N = 24;
  const auto results = texts_at_once(
      N, [&](int i) { return server_.url("/echo?i=" + std::to_string(i)); }, 10s);
  for (int i = 0; i < N; ++i) {
    ASSERT_TRUE(results[i].ok()) << results[i].error();
    EXPECT_EQ(*results[i], "/echo?i=" + std::to_string(i));
  }
}

// Requests to one host share a few kept-alive connections, however many are in flight at once.
TEST_F(HttpClientTest, ConnectionsToOneHostAreBoundedAndReused) {
  server_.route("/echo",
                [](const HttpRequest& req) { return HttpResponse{.body = req.target, .delay = 2ms}; });
  // One after the other: one connection for all of them.
  for (int i = 0; i < 20; ++i) {
    auto r = text(server_.url("/echo?seq=" + std::to_string(i)));
    ASSERT_TRUE(r.ok()) << r.error();
  }
  EXPECT_EQ(server_.connections(), 1u);

  // Many at once: a handful of connections, each serving many requests.
  constexpr int N = 300;
  const auto results = texts_at_once(
      N, [&](int i) { return server_.url("/echo?i=" + std::to_string(i)); }, 20s);
  for (int i = 0; i < N; ++i) {
    ASSERT_TRUE(results[i].ok()) << results[i].error();
    EXPECT_EQ(*results[i], "/echo?i=" + std::to_string(i));
  }
  EXPECT_EQ(server_.count("/echo"), 20u + N);
  EXPECT_LE(server_.connections(), 8u);
}

// A request waiting for one of the host's connections still ends at its own time-out.
TEST_F(HttpClientTest, ARequestWaitingForAConnectionKeepsItsTimeout) {
  server_.route("/hold", HttpResponse{.body = "late", .delay = 5s});
  server_.route("/fast", HttpResponse{.body = "ok"});
  std::vector<std::future<Result<std::string>>> held;
  for (int i = 0; i < 10; ++i) held.push_back(start_text(server_.url("/hold"), 8s));
  ASSERT_TRUE(server_.wait_for_requests(1, 5s));
  std::this_thread::sleep_for(200ms);
  const std::string url = server_.url("/fast");
  const auto start = std::chrono::steady_clock::now();
  auto r = text(url, 300ms);
  // Served at once on a free connection, or failed by its time-out: never kept waiting past it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  if (!r.ok()) {
    EXPECT_EQ(r.error(), "error sending request for url (" + url + "): operation timed out");
  }
  server_.stop();
  for (auto& f : held) f.wait();
}

// Requests waiting for one host's connections hold up nobody else: another host's request is served at
// once, and the waiting ones go out as that host's connections come free.
TEST_F(HttpClientTest, RequestsWaitingForOneHostDoNotHoldUpAnother) {
  server_.route("/hold",
                [](const HttpRequest& req) { return HttpResponse{.body = req.target, .delay = 1500ms}; });
  std::vector<std::future<Result<std::string>>> held;
  for (int i = 0; i < 12; ++i) held.push_back(start_text(server_.url("/hold?i=" + std::to_string(i)), 20s));
  ASSERT_TRUE(server_.wait_for_requests(6, 5s));

  HttpTestServer other;
  other.route("/fast", HttpResponse{.body = "ok"});
  const auto start = std::chrono::steady_clock::now();
  auto r = text(other.url("/fast"), 5s);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(server_.count("/hold"), 6u);  // the other six still wait

  for (int i = 0; i < 12; ++i) {
    auto h = held[static_cast<std::size_t>(i)].get();
    ASSERT_TRUE(h.ok()) << h.error();
    EXPECT_EQ(*h, "/hold?i=" + std::to_string(i));
  }
  EXPECT_EQ(server_.count("/hold"), 12u);
  EXPECT_LE(server_.connections(), 6u);
}

// A reply with bytes past its declared length gives the declared body, and the surplus left on the
// kept connection never becomes the next request's answer.
TEST_F(HttpClientTest, BytesPastTheDeclaredLengthDoNotSpoilTheNextRequest) {
  server_.route("/next", HttpResponse{.body = "next body"});
  for (const std::size_t surplus : {std::size_t{1}, std::size_t{5}, std::size_t{300000}}) {
    SCOPED_TRACE(surplus);
    const std::string declared(30000, 'd');
    server_.route("/over", HttpResponse{.body = declared + std::string(surplus, 'x'),
                                        .headers = {{"Content-Length", std::to_string(declared.size())}}});
    auto over = text(server_.url("/over"));
    ASSERT_TRUE(over.ok()) << over.error();
    EXPECT_EQ(*over, declared);
    for (int i = 0; i < 2; ++i) {
      auto next = text(server_.url("/next"));
      ASSERT_TRUE(next.ok()) << next.error();
      EXPECT_EQ(*next, "next body");
    }
  }
}

// A request that fails on a kept connection before any of its answer arrived is tried once more on a
// new connection; one that failed after part of its answer is not tried again.
TEST_F(HttpClientTest, ARequestIsRetriedOnlyBeforeItsAnswerAndOnlyOnce) {
  server_.route("/a", HttpResponse{.body = "a"});
  server_.route("/drop", HttpResponse{.close_without_reply = true});
  ASSERT_TRUE(text(server_.url("/a")).ok());
  const std::string drop = server_.url("/drop");
  auto dropped = text(drop);
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error(), "error sending request for url (" + drop + "): Empty reply from server");
  EXPECT_EQ(server_.count("/drop"), 2u);

  HttpResponse cut{.body = "part", .headers = {{"Content-Length", "1000"}}};
  cut.reset_after_body = true;
  server_.route("/cut", cut);
  ASSERT_TRUE(text(server_.url("/a")).ok());
  auto failed = text(server_.url("/cut"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("error reading response body for url (" + server_.url("/cut") + "): ", 0),
            0u)
      << failed.error();
  EXPECT_EQ(server_.count("/cut"), 1u);
}

// A plain HTTP proxy answers absolute-form requests itself, so a host that doesn't resolve can still be
// reached through it.
class HttpProxyTest : public HttpClientTest {
 protected:
  HttpProxyTest() {
    proxy_.route("http://origin.hub-test.example/file",
                 [](const HttpRequest& req) { return HttpResponse{.body = "via proxy: " + req.target}; });
    server_.route("/file", HttpResponse{.body = "direct"});
  }
  std::string proxy_url() const { return "http://127.0.0.1:" + std::to_string(proxy_.port()); }
  HttpTestServer proxy_;
};

TEST_F(HttpProxyTest, UpperCaseHttpProxyIsHonoured) {
  test::set_env("HTTP_PROXY", proxy_url());
  auto r = text("http://origin.hub-test.example/file");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "via proxy: http://origin.hub-test.example/file");
  auto reqs = proxy_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("user-agent"), "BrindlecotHub/v4.1.2");
}

TEST_F(HttpProxyTest, LowerCaseHttpProxyIsHonoured) {
  test::set_env("http_proxy", proxy_url());
  auto r = text("http://origin.hub-test.example/file");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "via proxy: http://origin.hub-test.example/file");
}

TEST_F(HttpProxyTest, AllProxyIsHonoured) {
  test::set_env("ALL_PROXY", proxy_url());
  auto r = text("http://origin.hub-test.example/file");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "via proxy: http://origin.hub-test.example/file");
}

// libcurl turns an international host name into its ASCII form through the C library's locale; in the
// C locale, as Qt leaves it with LANG unset, the name must still go out so.
TEST_F(HttpProxyTest, AnInternationalHostNameGoesOutInItsAsciiFormInTheCLocale) {
  proxy_.route("http://xn--bcher-kva.hub-test.example/file", [](const HttpRequest& req) {
    return HttpResponse{.body = "via proxy: " + req.header("host")};
  });
  test::set_env("http_proxy", proxy_url());
  const test::CLocale c_locale;
  auto r = text("http://b\u00fccher.hub-test.example/file");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "via proxy: xn--bcher-kva.hub-test.example");
}

TEST_F(HttpProxyTest, NoProxyIsRespected) {
  for (const char* no_proxy_var : {"NO_PROXY", "no_proxy"}) {
    test::set_env("HTTP_PROXY", proxy_url());
    test::set_env(no_proxy_var, "127.0.0.1");
    auto r = text(server_.url("/file"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "direct") << no_proxy_var;
    EXPECT_EQ(proxy_.requests().size(), 0u) << no_proxy_var;
    test::set_env(no_proxy_var, std::nullopt);
  }
  // Without the exception the same URL goes through the proxy (which doesn't know it).
  auto through = text(server_.url("/file"));
  ASSERT_FALSE(through.ok());
  EXPECT_EQ(proxy_.requests().size(), 1u);
}

// HTTPS against a local TLS server whose self-signed certificate is trusted only through SSL_CERT_FILE or
// SSL_CERT_DIR, as behind an intercepting proxy, with a CONNECT proxy in front of it.
class HttpsTrustTest : public HttpClientTest {
 protected:
  static void SetUpTestSuite() {
    cert_ = new test::TestCertificate();
    server_tls_ = new test::TlsFileServer(
        *cert_, {{"page.http", "HTTP/1.0 200 OK\r\nContent-Length: 19\r\n\r\n<HTML>hello</HTML>\n"},
                 {"missing.http", "HTTP/1.0 404 Not Found\r\nContent-Length: 5\r\n\r\nnope\n"},
                 {"to-plain.http",
                  "HTTP/1.0 302 Found\r\nLocation: http://origin.hub-test.example/file\r\nContent-Length: "
                  "0\r\n\r\n"}});
    proxy_ = new test::ConnectProxy();
  }
  static void TearDownTestSuite() {
    delete proxy_;
    delete server_tls_;
    delete cert_;
  }

  void SetUp() override {
    if (server_tls_->port() == 0) GTEST_SKIP() << "no local TLS server (openssl s_server)";
    test::set_env("SSL_CERT_FILE", std::nullopt);
    test::set_env("SSL_CERT_DIR", std::nullopt);
  }
  void TearDown() override {
    test::set_env("SSL_CERT_FILE", std::nullopt);
    test::set_env("SSL_CERT_DIR", std::nullopt);
  }
  static std::string url(const char* file = "page.http") { return server_tls_->url(file); }
  static void trust_the_test_certificate() { test::set_env("SSL_CERT_FILE", cert_->cert_file().string()); }

  static inline test::TestCertificate* cert_ = nullptr;
  static inline test::TlsFileServer* server_tls_ = nullptr;
  static inline test::ConnectProxy* proxy_ = nullptr;
};

// The exchange completes with the certificate trusted as the system trusts one (on Windows, in the
// machine's root store), and the server's statuses come through the tunnel. Under Wine this shows the
// exchange only: Wine's Schannel checks no server certificate at all (an untrusted self-signed one was
// accepted with VERIFYPEER and VERIFYHOST set), so no Wine test can show a refusal; the refusal is
// UntrustedCertificateFails, on Linux.
TEST_F(HttpsTrustTest, ACertificateTheSystemTrustsCompletesTheExchange) {
  const test::TrustedCertificate trusted(*cert_);
  ASSERT_TRUE(trusted.ok());
  auto s = stream(url());
  ASSERT_TRUE(s.result.ok()) << s.result.error();
  ASSERT_EQ(s.starts.size(), 1u);
  EXPECT_EQ(s.starts[0], std::optional<std::uint64_t>(19));
  EXPECT_EQ(s.body, "<HTML>hello</HTML>\n");
  auto missing = text(url("missing.http"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "HTTP status client error (404 Not Found) for url (" + url("missing.http") + ")");
}

TEST_F(HttpsTrustTest, UntrustedCertificateFails) {
  auto r = text(url());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("error sending request for url (" + url() + "): SSL certificate problem", 0), 0u)
      << r.error();
}

TEST_F(HttpsTrustTest, SslCertFileIsHonoured) {
  trust_the_test_certificate();
  auto r = text(url());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "<HTML>hello</HTML>\n");
}

TEST_F(HttpsTrustTest, SslCertDirIsHonoured) {
  test::set_env("SSL_CERT_DIR", cert_->cert_dir().string());
  auto r = text(url());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "<HTML>hello</HTML>\n");
}

TEST_F(HttpsTrustTest, HttpsProxyTunnelsAndItsReplyIsNoResponse) {
  trust_the_test_certificate();
  test::set_env("NO_PROXY", "");
  // A proxy that isn't there: the request must fail, so the variable is read.
  std::string dead = "http://127.0.0.1:" + std::to_string(test::free_port());
  test::set_env("HTTPS_PROXY", dead);
  auto failed = text(url());
  ASSERT_FALSE(failed.ok());

  if (proxy_->port() == 0) GTEST_SKIP() << "no local CONNECT proxy (tinyproxy)";
  test::set_env("HTTPS_PROXY", proxy_->url());
  // The proxy's "200 Connection established" is not the response: on_start runs once, for the server's,
  // and the server's status counts.
  auto s = stream(url());
  ASSERT_TRUE(s.result.ok()) << s.result.error();
  ASSERT_EQ(s.starts.size(), 1u);
  EXPECT_EQ(s.starts[0], std::optional<std::uint64_t>(19));
  EXPECT_EQ(s.body, "<HTML>hello</HTML>\n");
  auto missing = stream(url("missing.http"));
  ASSERT_FALSE(missing.result.ok());
  EXPECT_EQ(missing.result.error(),
            "HTTP status client error (404 Not Found) for url (" + url("missing.http") + ")");
  EXPECT_TRUE(missing.starts.empty());
}

// Each hop of a redirect goes through the proxy its own scheme names. The plain proxy is a test server
// that answers absolute-form requests itself; the https one is the CONNECT proxy.
TEST_F(HttpsTrustTest, EachRedirectHopTakesTheProxyOfItsOwnScheme) {
  if (proxy_->port() == 0) GTEST_SKIP() << "no local CONNECT proxy (tinyproxy)";
  trust_the_test_certificate();
  test::set_env("NO_PROXY", "");
  HttpTestServer plain_proxy;
  plain_proxy.route("http://origin.hub-test.example/to-tls",
                    HttpResponse{.status = 302, .headers = {{"Location", url()}}});
  plain_proxy.route("http://origin.hub-test.example/file", HttpResponse{.body = "plain via proxy"});
  const std::string plain_proxy_url = "http://127.0.0.1:" + std::to_string(plain_proxy.port());
  test::set_env("HTTP_PROXY", plain_proxy_url);
  test::set_env("HTTPS_PROXY", proxy_->url());

  // http, then https: the second hop tunnels through the https proxy, not the http one.
  auto up = text("http://origin.hub-test.example/to-tls");
  ASSERT_TRUE(up.ok()) << up.error();
  EXPECT_EQ(*up, "<HTML>hello</HTML>\n");
  ASSERT_EQ(plain_proxy.requests().size(), 1u);
  EXPECT_EQ(plain_proxy.requests()[0].method, "GET");

  // https, then http: the second hop goes to the http proxy, named in upper case.
  auto down = text(url("to-plain.http"));
  ASSERT_TRUE(down.ok()) << down.error();
  EXPECT_EQ(*down, "plain via proxy");
  ASSERT_EQ(plain_proxy.requests().size(), 2u);
  EXPECT_EQ(plain_proxy.requests()[1].target, "http://origin.hub-test.example/file");
}

// Closing the Hub: the io_context goes away while transfers wait on a slow server.
TEST(HttpClientShutdown, DestroyingTheIoContextDoesNotWaitForTransfers) {
  HttpTestServer server;
  server.route("/slow", HttpResponse{.body = "late", .delay = 10s});
  server.route("/slow-stream", HttpResponse{.body = "late", .delay = 10s, .chunked = true});

  for (bool client_outlives_io : {false, true}) {
    auto io = std::make_unique<asio::io_context>();
    auto work =
        std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(io->get_executor());
    auto made = Client::create(*io, hub_options());
    ASSERT_TRUE(made.ok()) << made.error();
    auto client = std::make_unique<Client>(std::move(made.value()));
    std::thread worker([&] { io->run(); });

    auto completed = std::make_shared<std::atomic<int>>(0);
    const std::size_t before = server.requests().size();
    {
      auto task = [](Client c, std::string url,
                     std::shared_ptr<std::atomic<int>> done) -> asio::awaitable<void> {
        auto r = co_await c.get_text(url, std::chrono::milliseconds(0));
        ++*done;
      }(*client, server.url("/slow"), completed);
      asio::co_spawn(*io, std::move(task), asio::detached);
      StreamHandlers h;
      h.on_chunks = [](std::vector<std::string>) -> asio::awaitable<bool> { co_return true; };
      auto stream_task = [](Client c, std::string url, StreamHandlers handlers,
                            std::shared_ptr<std::atomic<int>> done) -> asio::awaitable<void> {
        auto r = co_await c.get_stream(url, std::chrono::milliseconds(0), std::move(handlers));
        ++*done;
      }(*client, server.url("/slow-stream"), std::move(h), completed);
      asio::co_spawn(*io, std::move(stream_task), asio::detached);
    }
    ASSERT_TRUE(server.wait_for_requests(before + 2, 5s));

    auto start = std::chrono::steady_clock::now();
    if (!client_outlives_io) client.reset();
    work.reset();
    io->stop();
    worker.join();
    io.reset();
    client.reset();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 2s) << "client_outlives_io=" << client_outlives_io;
    EXPECT_EQ(completed->load(), 0);
  }
}

TEST(HttpClientShutdown, ReleasingTheRuntimeDoesNotWaitForTransfers) {
  HttpTestServer server;
  server.route("/slow", HttpResponse{.body = "late", .delay = 10s});
  auto runtime = Runtime::create();
  ASSERT_TRUE(runtime.ok()) << runtime.error();
  auto made = Client::create((*runtime)->io(), hub_options());
  ASSERT_TRUE(made.ok()) << made.error();
  auto completed = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 3; ++i) {
    auto task = [](Client c, std::string url,
                   std::shared_ptr<std::atomic<int>> done) -> asio::awaitable<void> {
      auto r = co_await c.get_text(url, std::chrono::milliseconds(0));
      ++*done;
    }(*made, server.url("/slow"), completed);
    (*runtime)->spawn(std::move(task));
  }
  ASSERT_TRUE(server.wait_for_requests(3, 5s));
  auto start = std::chrono::steady_clock::now();
  (*runtime)->release();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(completed->load(), 0);
}

TEST(HttpClientShutdown, LastClientCopyGoesWhileTheIoContextRuns) {
  HttpTestServer server;
  server.route("/x", HttpResponse{.body = "x"});
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread worker([&] { io.run(); });
  {
    auto made = Client::create(io, hub_options());
    ASSERT_TRUE(made.ok()) << made.error();
    Client client = std::move(made.value());
    auto out = std::make_shared<std::promise<Result<std::string>>>();
    auto fut = out->get_future();
    auto task = deliver(client.get_text(server.url("/x"), 5s), out);
    asio::co_spawn(io, std::move(task), asio::detached);
    ASSERT_EQ(fut.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(fut.get().ok());
  }  // the idle keep-alive connection is closed with the client
  work.reset();
  io.stop();
  worker.join();
}

}  // namespace
}  // namespace hub::http
