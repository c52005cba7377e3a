// The local HTTP test server itself, exercised with plain blocking libcurl.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/http_test_server.h"

namespace hub::test {
namespace {

// Outcome of one blocking transfer: the HTTP status (left 0 when no status line arrived), the
// collected body and libcurl's result code.
struct Reply {
  long status = 0;
  std::string body;
  CURLcode code = CURLE_OK;
};

// libcurl write callback that appends each piece to the std::string given as WRITEDATA; returning
// size * n tells curl every byte was taken, and any other value would abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Runs one blocking request on a fresh easy handle; a post_body makes it a POST, and
// chunked_upload sends that body chunked instead of with a Content-Length. NOSIGNAL keeps curl's
// timeouts off signals in threaded tests, and the 5 s timeout bounds a hung test.
Reply fetch(const std::string& url, const char* post_body = nullptr, bool chunked_upload = false) {
  Reply r;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 5000L);
  curl_slist* headers = nullptr;
  if (post_body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body);
    if (chunked_upload) {
      headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    }
  }
  r.code = curl_easy_perform(c);
  // Read even after a failed transfer, so a dropped connection yields status 0.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_cleanup(c);
  // The header list is freed only after cleanup, since the handle refers to it until then.
  curl_slist_free_all(headers);
  return r;
}

TEST(HttpTestServer, RoutesRecordsAndAnswers404) {
  HttpTestServer server;
  server.route("/fixed", HttpResponse{.status = 201, .body = "hello"});
  server.route("/echo", [](const HttpRequest& req) {
    return HttpResponse{.body = req.method + " " + req.target + " " + req.body};
  });
  // The query string stays in the target but does not stop "/fixed" from matching; the same holds
  // for "/echo?q" below.
  auto a = fetch(server.url("/fixed?x=1"));
  EXPECT_EQ(a.code, CURLE_OK);
  EXPECT_EQ(a.status, 201);
  EXPECT_EQ(a.body, "hello");
  auto b = fetch(server.url("/echo?q"), "payload");
  EXPECT_EQ(b.body, "POST /echo?q payload");
  auto c = fetch(server.url("/echo"), "chunked-payload", true);
  EXPECT_EQ(c.body, "POST /echo chunked-payload");
  auto d = fetch(server.url("/nowhere"));
  EXPECT_EQ(d.status, 404);
  // Counts are kept per path: both /echo requests count together, one of them with a query.
  EXPECT_EQ(server.count("/fixed"), 1u);
  EXPECT_EQ(server.count("/echo"), 2u);
  // The four requests are a, b, c and d; the 404 is recorded too.
  ASSERT_TRUE(server.wait_for_requests(4, std::chrono::milliseconds(100)));
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 4u);
  // reqs[1] is request b; "payload" is 7 bytes, and the header is looked up by its lowercase name.
  EXPECT_EQ(reqs[1].headers.at("content-length"), "7");
}

TEST(HttpTestServer, ChunkedBodyAndCloseWithoutReply) {
  HttpTestServer server;
  std::string big(5000, 'z');
  // A 5000-byte body sent in chunks must arrive whole and in order.
  server.route("/chunked", HttpResponse{.body = big, .chunked = true});
  server.route("/drop", HttpResponse{.close_without_reply = true});
  auto a = fetch(server.url("/chunked"));
  EXPECT_EQ(a.code, CURLE_OK);
  EXPECT_EQ(a.body, big);
  auto b = fetch(server.url("/drop"));
  // A connection closed before any reply makes libcurl report CURLE_GOT_NOTHING.
  EXPECT_EQ(b.code, CURLE_GOT_NOTHING);
}

TEST(HttpTestServer, StopsPromptlyWithDelayedAnswerPending) {
  auto server = std::make_unique<HttpTestServer>();
  // The 30 s delay is far past the 2 s bound below, so only a stop that cuts the delay short
  // passes.
  server->route("/slow", HttpResponse{.body = "late", .delay = std::chrono::seconds(30)});
  std::thread client([url = server->url("/slow")] { fetch(url); });
  // Waits until the request is recorded, so the server is inside the delay when it is destroyed.
  ASSERT_TRUE(server->wait_for_requests(1, std::chrono::seconds(5)));
  auto start = std::chrono::steady_clock::now();
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  client.join();
}

// A worker in the middle of sending a body of several MiB stops with the server: when the peer has
// refused the body and closed its connection, and when the peer stays connected but reads nothing more.
TEST(HttpTestServer, StopsPromptlyWhileSendingABodyThePeerDoesNotRead) {
  for (const bool peer_closes : {true, false}) {
    SCOPED_TRACE(peer_closes ? "the peer closes" : "the peer stops reading");
    auto server = std::make_unique<HttpTestServer>();
    // 8 MiB is more than the socket buffers hold, so the worker blocks in sending.
    server->route("/big", HttpResponse{.body = std::string(8u << 20, 'b')});
    std::atomic<bool> release{false};
    std::atomic<bool> refused{false};
    std::thread client([&, url = server->url("/big")] {
      CURL* c = curl_easy_init();
      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 20000L);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &release);
      if (peer_closes) {
        // The 8 MiB Content-Length exceeds this 1000-byte limit, so curl fails the transfer and
        // closes the connection.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(1000));
      } else {
        // Holds the first piece until the server has stopped, so nothing more is read meanwhile.
        curl_easy_setopt(
            c, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t, std::size_t, void* user) -> std::size_t {
              // Blocks until release is set, then returns 0, which curl takes as a write error, so
              // this branch also ends in failure.
              auto* go = static_cast<std::atomic<bool>*>(user);
              while (!go->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
              return 0;
            });
      }
      refused = curl_easy_perform(c) != CURLE_OK;
      curl_easy_cleanup(c);
    });
    ASSERT_TRUE(server->wait_for_requests(1, std::chrono::seconds(5)));
    // Only once the client has failed and closed does the server write into a closed connection.
    if (peer_closes) {
      while (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Gives the worker time to fill the buffers and block before the stop is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the worker fills the socket's buffers
    const auto start = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Released only after the server is gone, so in the stop-reading case the client held the
    // connection open throughout the stop.
    release = true;
    client.join();
    // Both branches end in a curl error: a size over the limit or an aborted write.
    EXPECT_TRUE(refused);
  }
}

}  // namespace
}  // namespace hub::test
