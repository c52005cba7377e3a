#pragma once
// A small real HTTP/1.1 server on 127.0.0.1 (ephemeral port) for tests.
//
// One thread accepts, one thread serves each connection (keep-alive). Handlers run on the connection's
// thread. Requests are recorded as soon as they have been read, before the handler runs, so a test can
// wait for a request whose answer is still delayed. Unrouted paths answer 404.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_socket.h"

namespace hub::test {

struct HttpRequest {
  std::string method;
  std::string target;  // path + query
  std::string body;
  std::map<std::string, std::string> headers;  // names lower-case

  // The target without its query.
  std::string path() const;
  // A header's value, or "" when absent (name in any case).
  std::string header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // wait before answering (abortable at server stop)
  bool close_without_reply = false;    // accept, read the request, close
  bool chunked = false;                // send the body chunked (no Content-Length)
  std::string body_file;               // when set, the body is this file's content, read as it is sent
  bool reset_after_body = false;       // once the body (as given) is sent, reset the connection (RST)
};

class HttpTestServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  HttpTestServer();   // starts at once
  ~HttpTestServer();  // stops promptly, also with delayed answers pending
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:PORT" + target (target should start with '/').
  std::string url(std::string_view target) const;

  // Exact path match (the query is ignored). A later route for the same path replaces the earlier one.
  void route(std::string path, Handler handler);
  void route(std::string path, HttpResponse fixed);

  std::vector<HttpRequest> requests() const;
  std::size_t count(std::string_view path) const;  // requests seen for that path (query ignored)
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;
  // Connections accepted so far.
  std::size_t connections() const;

  // Closes the listening socket and every open connection; pending delays end at once.
  void stop();

 private:
  void accept_loop();
  void serve(Socket s);
  bool sleep_for(std::chrono::milliseconds d);  // false when stopped meanwhile
  Handler find(const std::string& path) const;
  void record(const HttpRequest& request);

  Socket listener_ = kNoSocket;
  Wakeup wakeup_;  // signalled at stop
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;  // requests recorded, or stop
  bool stopping_ = false;
  std::map<std::string, Handler> routes_;
  std::vector<HttpRequest> requests_;
  std::vector<Socket> open_sockets_;
  std::size_t accepted_ = 0;
  std::list<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace hub::test
