#pragma once
// The one shared HTTP client (libcurl multi interface driven by the task runtime's io_context).
//
// A Client is a cheap handle: copies share one configuration and one connection cache. Connections are
// kept alive and reused: at most 6 are open to one host at once, and further requests to that host wait
// for one of them. Every request sets its own time-out (0 means none), which also runs while it waits. Only
// http and https are spoken, also on redirects (at most 10). A request that fails on a reused connection
// before any of its answer arrives (the server closed the connection meanwhile, or an earlier answer sent
// more than it declared) is sent once more on a new connection, within its time-out; never again after that,
// and never once any of the answer arrived. A response status from 400 to 599 is a failure like a transport
// error. Closing the Hub never waits for a transfer: destroying the io_context aborts every transfer in
// flight (their tasks are destroyed unresumed); so does dropping the last copy of the client once no request
// awaits.
//
// Proxies come from http_proxy/HTTP_PROXY, https_proxy/HTTPS_PROXY, all_proxy/ALL_PROXY and
// no_proxy/NO_PROXY, chosen for each redirect hop from that hop's own URL; certificates from the system
// trust store, or SSL_CERT_FILE / SSL_CERT_DIR when set (net/curl_setup.h). A request's time-out spans
// all of its hops.
// libcurl's own messages go to the log under the target "curl" (DEBUG texts, TRACE headers) when enabled.
//
// Error texts:
//   "error sending request for url (URL): <cause>"        no response (connect, TLS, redirects, time-out)
//   "error reading response body for url (URL): <cause>"  failed after the final response's headers
//   "HTTP status client error (404 Not Found) for url (URL)", "HTTP status server error (503 ...) ..."
// A time-out's cause is "operation timed out"; a handler returning false gives "aborted"; get_bytes's cap
// gives "body larger than N bytes". A request can't be cancelled other than by its time-out.
// Connections are made on sockets that no child process inherits.

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace hub::http {

// The most a fetched document (catalogue manifest, release feed, release-notes page, announcements
// feed) may hold.
inline constexpr std::size_t MAX_DOCUMENT_BYTES = 8u << 20;

// How long making a connection may take: the Hub's client is built with it.
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{10000};

// The most of a streamed body that waits for its handlers: beyond it, the transfer pauses (nothing more
// is read from the connection) until they have caught up.
inline constexpr std::size_t STREAM_BUFFER_BYTES = 1u << 20;

struct ClientOptions {
  std::string user_agent;  // e.g. "BrindlecotHub/v4.1.2"
  std::chrono::milliseconds connect_timeout = CONNECT_TIMEOUT;
};

// Callbacks of a streamed GET. on_start runs once, when the final response's headers are in
// (content_length when the server declared one); on_chunks with the pieces of the body received since
// its last call (one or more, each as libcurl delivered it), in order. They run on the awaiting task,
// one after the other and never on the client's own strand, so they may take their time (write to a
// slow disk, wait on other work) without holding up any other request; while STREAM_BUFFER_BYTES of the
// body wait for them, the transfer pauses. Returning false (or throwing) aborts the transfer, which
// then fails.
// stall_timeout, when not zero, fails the transfer ("operation timed out") once less than a byte per
// second has arrived for that long (libcurl's low-speed check, which averages over the last few
// seconds), however long the whole transfer takes; a transfer paused for its handlers is not counted
// as stalled.
// refuse_downgrade: a redirect from https to plain http (on any hop after an https one) fails the
// request with "redirect from https to http refused".
struct StreamHandlers {
  std::function<asio::awaitable<bool>(std::optional<std::uint64_t> content_length)> on_start;
  std::function<asio::awaitable<bool>(std::vector<std::string> chunks)> on_chunks;
  std::chrono::seconds stall_timeout{0};
  bool refuse_downgrade = false;
};

class Client {
 public:
  // Builds the client on the runtime's io_context. libcurl is opened and initialised by the first
  // request (late_libs/late_library.h); when it can't be, every request fails with "cannot initialise
  // libcurl".
  static Result<Client> create(asio::io_context& io, ClientOptions options);

  // GET; the body decoded as UTF-8 with invalid sequences replaced by U+FFFD, failing once it grows past
  // max_bytes (by default MAX_DOCUMENT_BYTES: manifests, feeds and pages are far smaller).
  asio::awaitable<Result<std::string>> get_text(std::string url, std::chrono::milliseconds timeout,
                                                std::size_t max_bytes = MAX_DOCUMENT_BYTES) const;
  // GET; the body as raw bytes, failing once it grows past max_bytes.
  asio::awaitable<Result<std::string>> get_bytes(
      std::string url, std::chrono::milliseconds timeout,
      std::size_t max_bytes = std::numeric_limits<std::size_t>::max()) const;
  // GET, streaming the body through the handlers.
  asio::awaitable<Result<void>> get_stream(std::string url, std::chrono::milliseconds timeout,
                                           StreamHandlers handlers) const;

  struct Impl;

 private:
  explicit Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace hub::http
