#include "http/http_client.h"

#include <curl/curl.h>

#include <asio/async_result.hpp>
#include <asio/bind_executor.hpp>
#include <asio/execution.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "logging/log.h"
#include "net/curl_setup.h"
#include "platform/socket_wait.h"
#include "platform/utf8_locale.h"
#include "text/unicode.h"

namespace hub::http {
namespace {

constexpr std::string_view TARGET_CURL = "curl";
constexpr long MAX_REDIRECTS = 10;
// Connections kept open to one host at once; further requests to that host wait for one of them.
constexpr long MAX_HOST_CONNECTIONS = 6;
// Idle connections the cache keeps for reuse (beyond this, the oldest idle one is closed).
constexpr long MAX_CACHED_CONNECTIONS = 32;

// Reason phrases of the usual statuses, used in error texts.
std::string_view canonical_reason(long status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return {};
  }
}

bool ascii_iequal_prefix(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::ascii_iequals(s.substr(0, prefix.size()), prefix);
}

// Whether the URL's scheme is this one ("http" does not match an https URL).
bool has_scheme(std::string_view url, std::string_view scheme) {
  return ascii_iequal_prefix(url, scheme) && url.substr(scheme.size(), 3) == "://";
}

// The scheme and authority of a URL, letters in lower case ("http://example.com:8080"): requests with
// the same key go to the same host.
std::string host_key(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  std::string key(url.substr(0, scheme_end == std::string_view::npos ? url.size() : scheme_end + 3));
  if (scheme_end != std::string_view::npos) {
    const std::string_view rest = url.substr(scheme_end + 3);
    key.append(rest.substr(0, rest.find_first_of("/?#")));
  }
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::string_view trim_line(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// libcurl's verbose output, handed to the log under the "curl" target.
int debug_callback(CURL*, curl_infotype type, char* data, std::size_t size, void*) {
  std::string_view text(data, size);
  try {
    switch (type) {
      case CURLINFO_TEXT:
        log::debug(TARGET_CURL, "{}", trim_line(text));
        break;
      case CURLINFO_HEADER_IN:
      case CURLINFO_HEADER_OUT: {
        const char* arrow = type == CURLINFO_HEADER_IN ? "<" : ">";
        // One call may carry several header lines; credentials never reach the log.
        while (!text.empty()) {
          auto nl = text.find('\n');
          std::string_view line = text.substr(0, nl == std::string_view::npos ? text.size() : nl + 1);
          text.remove_prefix(line.size());
          line = trim_line(line);
          if (line.empty()) continue;
          if (ascii_iequal_prefix(line, "authorization:") ||
              ascii_iequal_prefix(line, "proxy-authorization:")) {
            auto colon = line.find(':');
            log::trace(TARGET_CURL, "{} {}: [redacted]", arrow, line.substr(0, colon));
          } else {
            log::trace(TARGET_CURL, "{} {}", arrow, line);
          }
        }
        break;
      }
      default:
        break;
    }
  } catch (...) {
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// One request in flight. The awaiting task owns it; the client keeps it in `live` until it completes.

struct Transfer {
  enum class Kind { Text, Bytes, Stream };

  // Wakes the awaiting task; type-erased so any completion handler fits.
  struct Wake {
    virtual ~Wake() = default;
    virtual void wake() = 0;
  };
  template <class Handler>
  struct WakeImpl final : Wake {
    WakeImpl(Handler h, const asio::io_context::executor_type& fallback)
        : handler(std::move(h)),
          work(asio::prefer(asio::get_associated_executor(handler, fallback),
                            asio::execution::outstanding_work.tracked)) {}
    void wake() override {
      asio::any_io_executor ex = work;
      asio::post(ex, [h = std::move(handler), w = std::move(work)]() mutable { std::move(h)(); });
    }
    Handler handler;
    asio::any_io_executor work;  // keeps the task's executor busy while it waits
  };

  Transfer() = default;
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string url;
  Kind kind = Kind::Text;
  std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
  bool refuse_downgrade = false;  // a redirect from https to http fails the request
  bool secure = false;            // some hop so far was https

  // Redirects are followed here, one hop after the other on this handle, so that each hop's proxy is
  // chosen from its own URL.
  int hops = 0;                                                   // redirects followed so far
  std::optional<std::chrono::steady_clock::time_point> deadline;  // of the whole request, when it has one

  // Response state, written only by libcurl's callbacks (on the client's strand) until completion.
  bool saw_location = false;
  bool redirect = false;  // this hop's response is a redirect to follow
  std::string server_reason;
  bool final_seen = false;  // the final response's headers are complete
  long status = 0;
  bool status_failed = false;
  std::string abort_text;  // why the Hub itself aborted the transfer
  std::string body;
  bool answered = false;  // some of this hop's answer reached the callbacks
  bool retried = false;   // already tried again on a new connection

  std::string host;       // "scheme://host:port" of the first hop (host_key)
  bool admitted = false;  // holds one of its host's places (Impl::HostQueue)
  bool added = false;     // attached to the multi handle
  // Ends the request at its deadline also while it waits for a connection, which libcurl's own
  // time-out does not cover. Strand only; exists while the transfer is live.
  std::optional<asio::steady_timer> deadline_timer;

  // What the strand hands to the awaiting task, under `mutex`.
  std::mutex mutex;
  std::unique_ptr<Wake> wake;      // the task, while it waits for news
  std::optional<CURLcode> result;  // the transfer is over
  // A stream's news: the final response's headers are in (its declared length), and the pieces of the
  // body the task has not taken yet. `held` counts the bytes received that the task has not handled
  // yet; `paused` says the write callback paused the transfer for it to catch up.
  std::optional<std::optional<std::uint64_t>> started;
  std::vector<std::string> chunks;
  std::size_t held = 0;
  bool paused = false;

  bool has_news() const { return result || started || !chunks.empty(); }
};

namespace {

// Wakes the awaiting task, if it waits, once the lock is let go.
void notify(Transfer& t, std::unique_lock<std::mutex>& lock) {
  std::unique_ptr<Transfer::Wake> wake = std::move(t.wake);
  lock.unlock();
  if (wake) wake->wake();
}

std::size_t header_callback(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  t->answered = true;
  if (t->final_seen) return len;  // trailers
  std::string_view line(data, len);
  if (ascii_iequal_prefix(line, "HTTP/")) {
    // A new header block: "HTTP/1.1 404 Not Found".
    t->saw_location = false;
    t->redirect = false;
    t->server_reason.clear();
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto rest = line.substr(sp + 1);
      auto sp2 = rest.find(' ');
      if (sp2 != std::string_view::npos) t->server_reason = std::string(trim_line(rest.substr(sp2 + 1)));
    }
    return len;
  }
  if (ascii_iequal_prefix(line, "location:")) {
    if (!trim_line(line.substr(9)).empty()) t->saw_location = true;
    return len;
  }
  if (!trim_line(line).empty()) return len;

  // The end of a header block.
  long code = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code < 200) return len;  // interim response
  if (code >= 300 && code < 400 && code != 304 && t->saw_location) {
    t->redirect = true;  // followed once this hop is done
    return len;
  }
  t->final_seen = true;
  t->status = code;
  if (code >= 400 && code < 600) {
    t->status_failed = true;
    return 0;
  }
  curl_off_t declared = -1;
  curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  std::optional<std::uint64_t> length;
  if (declared >= 0) length = static_cast<std::uint64_t>(declared);
  if (t->kind != Transfer::Kind::Stream && length && *length > t->max_bytes) {
    t->abort_text = "body larger than " + std::to_string(t->max_bytes) + " bytes";
    return 0;
  }
  if (t->kind == Transfer::Kind::Stream) {
    std::unique_lock lock(t->mutex);
    t->started = length;
    notify(*t, lock);
  }
  return len;
}

std::size_t write_callback(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  t->answered = true;
  if (t->redirect) return len;  // a redirect's own body is nobody's business
  if (t->kind == Transfer::Kind::Stream) {
    // Queued for the task; while it is behind by a full buffer, libcurl keeps this piece and reads
    // nothing more until the task resumes the transfer.
    std::unique_lock lock(t->mutex);
    if (t->held >= STREAM_BUFFER_BYTES) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    try {
      t->chunks.emplace_back(data, len);
    } catch (...) {
      t->abort_text = "out of memory";
      return 0;
    }
    t->held += len;
    notify(*t, lock);
    return len;
  }
  if (len > t->max_bytes - t->body.size()) {
    t->abort_text = "body larger than " + std::to_string(t->max_bytes) + " bytes";
    return 0;
  }
  try {
    t->body.append(data, len);
  } catch (...) {
    t->abort_text = "out of memory";
    return 0;
  }
  return len;
}

// The outcome of a completed transfer as the Hub reports it.
Result<void> outcome(const Transfer& t, CURLcode code) {
  if (t.status_failed) {
    std::string kind = t.status < 500 ? "client" : "server";
    std::string reason(canonical_reason(t.status));
    if (reason.empty()) reason = t.server_reason;
    std::string status = std::to_string(t.status);
    if (!reason.empty()) status += " " + reason;
    return Error{"HTTP status " + kind + " error (" + status + ") for url (" + t.url + ")"};
  }
  if (!t.abort_text.empty()) {
    return Error{"error reading response body for url (" + t.url + "): " + t.abort_text};
  }
  if (code != CURLE_OK) {
    std::string why;
    if (code == CURLE_OPERATION_TIMEDOUT) {
      why = "operation timed out";
    } else if (t.errbuf[0] != '\0') {
      why = std::string(trim_line(t.errbuf));
    } else {
      why = curl_easy_strerror(code);
    }
    const char* what =
        t.final_seen ? "error reading response body for url (" : "error sending request for url (";
    return Error{what + t.url + "): " + why};
  }
  return Ok{};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The shared state: one multi handle (one connection cache) driven by the io_context on one strand.

struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
  struct Sock {
    curl_socket_t fd = CURL_SOCKET_BAD;
    std::optional<platform::SocketWait> sd;
    int what = 0;  // CURL_POLL_* as libcurl last asked
    bool reading = false;
    bool writing = false;
    bool removed = false;
  };

  // Requests per host: at most MAX_HOST_CONNECTIONS handed to libcurl at once (as many as it keeps
  // connections to one host), the others waiting here in order. libcurl would keep the waiting ones
  // itself, but at a higher cost per request: it goes through them again as connections come free.
  struct HostQueue {
    long admitted = 0;
    std::deque<std::shared_ptr<Transfer>> waiting;
  };

  Impl(asio::io_context& ctx, ClientOptions opts) : io_ex(ctx.get_executor()), options(std::move(opts)) {
    strand.emplace(asio::make_strand(ctx));
    timer.emplace(ctx);
    platform::SocketWait::prepare(ctx);  // registers the socket waits' service before ours
  }

  // The multi handle, made for the first transfer (so that building the client does not open libcurl,
  // late_libs/late_library.h). Strand only; nullptr when libcurl can't make one.
  CURLM* multi_handle() {
    if (multi == nullptr && !multi_failed) {
      multi = curl_multi_init();
      multi_failed = multi == nullptr;
      if (multi) {
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::socket_callback);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::timer_callback);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, MAX_HOST_CONNECTIONS);
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, MAX_CACHED_CONNECTIONS);
      }
    }
    return multi;
  }

  ~Impl() {
    if (dead) return;  // the io_context cleaned up already
    // No transfer is live here: each holds a reference to this.
    closing = true;
    release_curl_and_asio();
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // The io_context is going away: drop every transfer without waiting, then everything bound to it.
  void shutdown_now() {
    if (dead) return;
    closing = true;
    std::map<Transfer*, std::shared_ptr<Transfer>> transfers;
    {
      std::lock_guard lock(live_mutex);
      transfers.swap(live);
    }
    for (auto& [p, t] : transfers) {
      if (t->added && multi) curl_multi_remove_handle(multi, t->easy);
      t->added = false;
      t->deadline_timer.reset();
    }
    release_curl_and_asio();
    dead = true;
    // Destroying a handler unwinds its waiting task through the io_context, which destroys it unrun.
    for (auto& [p, t] : transfers) {
      std::unique_ptr<Transfer::Wake> wake;
      {
        std::lock_guard lock(t->mutex);
        wake = std::move(t->wake);
      }
      wake.reset();
    }
    transfers.clear();
  }

  void release_curl_and_asio() {
    hosts.clear();
    if (multi) {
      curl_multi_cleanup(multi);  // closes cached connections (REMOVE callbacks arrive here)
      multi = nullptr;
    }
    for (auto& [fd, s] : socks) drop(*s);
    socks.clear();
    timer.reset();
    strand.reset();
  }

  static void drop(Sock& s) {
    s.removed = true;
    if (s.sd) {
      s.sd->release();  // libcurl owns the fd
      s.sd.reset();
    }
  }

  // --- libcurl's multi callbacks (called from inside multi calls, so on the strand) ---

  static int socket_callback(CURL*, curl_socket_t fd, int what, void* user, void*) {
    return static_cast<Impl*>(user)->on_socket(fd, what);
  }

  int on_socket(curl_socket_t fd, int what) {
    if (what == CURL_POLL_REMOVE) {
      auto it = socks.find(fd);
      if (it != socks.end()) {
        drop(*it->second);
        socks.erase(it);
      }
      return 0;
    }
    if (closing) return 0;
    auto& sp = socks[fd];
    if (!sp) {
      auto s = std::make_shared<Sock>();
      s->fd = fd;
      s->sd.emplace(io_ex, *strand);
      const std::error_code ec = s->sd->assign(static_cast<std::intptr_t>(fd));
      if (ec) {
        s->sd.reset();
        socks.erase(fd);
        log::debug(TARGET_CURL, "cannot watch socket {}: {}", fd, ec.message());
        return -1;
      }
      sp = std::move(s);
    }
    sp->what = what;
    arm(sp);
    return 0;
  }

  void arm(const std::shared_ptr<Sock>& s) {
    if (s->removed || !s->sd) return;
    if ((s->what & CURL_POLL_IN) && !s->reading) {
      s->reading = true;
      s->sd->async_wait_readable([w = weak_from_this(), s](const std::error_code& ec) {
        s->reading = false;
        ready(w, s, ec, CURL_POLL_IN, CURL_CSELECT_IN);
      });
    }
    if ((s->what & CURL_POLL_OUT) && !s->writing) {
      s->writing = true;
      s->sd->async_wait_writable([w = weak_from_this(), s](const std::error_code& ec) {
        s->writing = false;
        ready(w, s, ec, CURL_POLL_OUT, CURL_CSELECT_OUT);
      });
    }
  }

  static void ready(const std::weak_ptr<Impl>& w, const std::shared_ptr<Sock>& s, const asio::error_code& ec,
                    int wanted, int event) {
    if (ec || s->removed) return;
    auto self = w.lock();
    if (!self || self->closing) return;
    if (!(s->what & wanted)) return;
    self->action(s->fd, event);
    self->arm(s);
  }

  static int timer_callback(CURLM*, long timeout_ms, void* user) {
    return static_cast<Impl*>(user)->on_timer(timeout_ms);
  }

  int on_timer(long timeout_ms) {
    if (!timer) return 0;
    if (timeout_ms < 0 || closing) {
      timer->cancel();
      return 0;
    }
    if (timeout_ms == 0) {
      // Due now (a transfer to start or go on): one posted action serves any number of these, without
      // a round through the timer.
      timer->cancel();
      if (!action_posted) {
        action_posted = true;
        asio::post(*strand, [w = weak_from_this()] {
          auto self = w.lock();
          if (!self) return;
          self->action_posted = false;
          if (!self->closing) self->action(CURL_SOCKET_TIMEOUT, 0);
        });
      }
      return 0;
    }
    timer->expires_after(std::chrono::milliseconds(timeout_ms));
    timer->async_wait(asio::bind_executor(*strand, [w = weak_from_this()](const asio::error_code& ec) {
      if (ec) return;
      auto self = w.lock();
      if (!self || self->closing) return;
      self->action(CURL_SOCKET_TIMEOUT, 0);
    }));
    return 0;
  }

  // --- on the strand ---

  void action(curl_socket_t fd, int event) {
    // libcurl turns international host names into their ASCII form through the thread's locale.
    const platform::Utf8Locale utf8;
    int running = 0;
    curl_multi_socket_action(multi, fd, event, &running);
    drain_done();
  }

  void drain_done() {
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      CURL* easy = m->easy_handle;
      CURLcode code = m->data.result;
      char* priv = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &priv);
      curl_multi_remove_handle(multi, easy);
      complete_hop(reinterpret_cast<Transfer*>(priv), code);
    }
  }

  // A hop has ended: a redirect goes on to the next hop on the same handle; anything else completes.
  void complete_hop(Transfer* t, CURLcode code) {
    if (code != CURLE_OK && !closing && retry_on_new_connection(*t, code)) {
      const CURLMcode mc = curl_multi_add_handle(multi, t->easy);
      if (mc == CURLM_OK) return;
      std::snprintf(t->errbuf, sizeof t->errbuf, "%s", curl_multi_strerror(mc));
      code = CURLE_FAILED_INIT;
    }
    if (code == CURLE_OK && t->redirect && !closing) {
      code = next_hop(*t);
      if (code == CURLE_OK) {
        const CURLMcode mc = curl_multi_add_handle(multi, t->easy);
        if (mc == CURLM_OK) return;
        std::snprintf(t->errbuf, sizeof t->errbuf, "%s", curl_multi_strerror(mc));
        code = CURLE_FAILED_INIT;
      }
    }
    finish(t, code);
  }

  // What is left of the request's time-out for libcurl's CURLOPT_TIMEOUT_MS: 0 (none) without a
  // deadline, nothing once the deadline has passed.
  static std::optional<long> time_left_ms(const Transfer& t) {
    if (!t.deadline) return 0L;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*t.deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    return static_cast<long>(left.count());
  }

  // A kept-alive connection can turn out unusable only once a request is sent on it: the server closed
  // it meanwhile, or an earlier answer left bytes on it that now read as a malformed reply. A request
  // that failed that way on a reused connection before any of its answer arrived is sent once more, on
  // a new connection. Never a second time, and never once any of the answer was delivered. True when
  // the handle is set up for that.
  static bool retry_on_new_connection(Transfer& t, CURLcode code) {
    switch (code) {
      case CURLE_GOT_NOTHING:
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
      case CURLE_WEIRD_SERVER_REPLY:
      case CURLE_UNSUPPORTED_PROTOCOL:  // "Received HTTP/0.9 when not allowed"
        break;
      default:
        return false;
    }
    if (t.retried || t.answered || t.final_seen || t.status_failed || !t.abort_text.empty()) return false;
    long new_connections = -1;
    if (curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &new_connections) != CURLE_OK ||
        new_connections != 0)
      return false;
    const std::optional<long> timeout_ms = time_left_ms(t);
    if (!timeout_ms) return false;
    log::debug(TARGET_CURL, "retrying on a new connection after a reused one failed: {}", t.errbuf);
    t.retried = true;
    t.redirect = false;
    t.saw_location = false;
    t.server_reason.clear();
    t.errbuf[0] = '\0';
    return curl_easy_setopt(t.easy, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
           curl_easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, *timeout_ms) == CURLE_OK;
  }

  // Points the handle at the redirect's target, with that URL's proxy and what is left of the time-out.
  static CURLcode next_hop(Transfer& t) {
    char* location = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) {
      std::snprintf(t.errbuf, sizeof t.errbuf, "%s", "the redirect's location can't be followed");
      return CURLE_URL_MALFORMAT;
    }
    if (t.hops >= MAX_REDIRECTS) {
      std::snprintf(t.errbuf, sizeof t.errbuf, "Maximum (%ld) redirects followed", MAX_REDIRECTS);
      return CURLE_TOO_MANY_REDIRECTS;
    }
    const std::string next(location);  // the handle owns location; setting the URL may free it
    if (t.refuse_downgrade && t.secure && has_scheme(next, "http")) {
      std::snprintf(t.errbuf, sizeof t.errbuf, "%s", "redirect from https to http refused");
      return CURLE_UNSUPPORTED_PROTOCOL;
    }
    if (has_scheme(next, "https")) t.secure = true;
    ++t.hops;
    t.redirect = false;
    t.saw_location = false;
    t.server_reason.clear();
    t.errbuf[0] = '\0';
    const std::optional<long> timeout_ms = time_left_ms(t);
    if (!timeout_ms) return CURLE_OPERATION_TIMEDOUT;
    t.answered = false;
    bool ok = curl_easy_setopt(t.easy, CURLOPT_URL, next.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(t.easy, CURLOPT_FRESH_CONNECT, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, *timeout_ms) == CURLE_OK;
    ok = ok && net::apply_tls_and_proxy(t.easy, next);
    if (!ok) {
      std::snprintf(t.errbuf, sizeof t.errbuf, "%s", "cannot configure the curl handle");
      return CURLE_FAILED_INIT;
    }
    return CURLE_OK;
  }

  // A new request: it runs at once when its host has a free place, else it waits for one in order. Its
  // deadline runs from now, also while it waits.
  void add(const std::shared_ptr<Transfer>& t) {
    if (closing) return;
    if (t->deadline) watch_deadline(t);
    HostQueue& queue = hosts[t->host];
    if (queue.admitted >= MAX_HOST_CONNECTIONS) {
      queue.waiting.push_back(t);
      return;
    }
    admit(t, queue);
  }

  // Gives the transfer one of its host's places and hands it to libcurl. When libcurl refuses it, the
  // place is free again and the transfer fails.
  void admit(const std::shared_ptr<Transfer>& t, HostQueue& queue) {
    const char* refused = nullptr;
    CURLMcode mc = CURLM_OK;
    if (multi_handle() == nullptr) {
      refused = "cannot create a libcurl multi handle";
    } else if ((mc = curl_multi_add_handle(multi, t->easy)) != CURLM_OK) {
      refused = curl_multi_strerror(mc);
    }
    if (refused != nullptr) {
      std::snprintf(t->errbuf, sizeof t->errbuf, "%s", refused);
      finish(t.get(), CURLE_FAILED_INIT);
      return;
    }
    ++queue.admitted;
    t->admitted = true;
    t->added = true;
  }

  // The transfer no longer needs its host's place: the next waiting request of that host takes it.
  void release_place(const std::string& host) {
    const auto it = hosts.find(host);
    if (it == hosts.end()) return;
    HostQueue& queue = it->second;
    if (queue.admitted > 0) --queue.admitted;
    while (queue.admitted < MAX_HOST_CONNECTIONS && !queue.waiting.empty()) {
      std::shared_ptr<Transfer> next = std::move(queue.waiting.front());
      queue.waiting.pop_front();
      admit(next, queue);
    }
    if (queue.admitted == 0 && queue.waiting.empty()) hosts.erase(it);
  }

  void watch_deadline(const std::shared_ptr<Transfer>& t) {
    t->deadline_timer.emplace(io_ex);
    t->deadline_timer->expires_at(*t->deadline);
    t->deadline_timer->async_wait(asio::bind_executor(
        *strand, [w = weak_from_this(), wt = std::weak_ptr<Transfer>(t)](const asio::error_code& ec) {
          if (ec) return;
          auto self = w.lock();
          auto transfer = wt.lock();
          if (!self || !transfer || self->closing) return;
          self->expire(transfer.get());
        }));
  }

  // The deadline passed before libcurl ended the transfer (it was still waiting for a connection).
  void expire(Transfer* t) {
    {
      std::lock_guard lock(live_mutex);
      if (!live.contains(t)) return;
    }
    if (t->added) curl_multi_remove_handle(multi, t->easy);
    forget_waiting(t);
    finish(t, CURLE_OPERATION_TIMEDOUT);
  }

  // A transfer that ends before its host had a place for it leaves that host's queue.
  void forget_waiting(Transfer* t) {
    if (t->admitted) return;
    if (const auto it = hosts.find(t->host); it != hosts.end()) {
      std::erase_if(it->second.waiting, [t](const std::shared_ptr<Transfer>& w) { return w.get() == t; });
    }
  }

  void finish(Transfer* p, CURLcode code) {
    std::shared_ptr<Transfer> t;
    {
      std::lock_guard lock(live_mutex);
      auto it = live.find(p);
      if (it == live.end()) return;
      t = std::move(it->second);
      live.erase(it);
    }
    t->added = false;
    if (t->deadline_timer) {
      t->deadline_timer->cancel();
      t->deadline_timer.reset();
    }
    if (t->admitted) {
      t->admitted = false;
      release_place(t->host);
    }
    std::unique_lock lock(t->mutex);
    t->result = code;
    notify(*t, lock);
  }

  bool is_live(Transfer* t) {
    std::lock_guard lock(live_mutex);
    return live.contains(t);
  }

  // The stream's task gave up on the body: the transfer ends now.
  void abort_stream(Transfer* t) {
    if (closing || !is_live(t)) return;
    if (t->added) curl_multi_remove_handle(multi, t->easy);
    forget_waiting(t);
    finish(t, CURLE_ABORTED_BY_CALLBACK);
  }

  // The stream's task has caught up: libcurl delivers what it kept and reads on.
  void resume_stream(Transfer* t) {
    if (closing || !is_live(t)) return;
    curl_easy_pause(t->easy, CURLPAUSE_CONT);
  }

  // --- from the awaiting task ---

  // Hands the transfer to the strand; its news arrive through next_news.
  void start(const std::shared_ptr<Transfer>& t) {
    {
      std::lock_guard lock(live_mutex);
      live.emplace(t.get(), t);
    }
    asio::post(*strand, [self = shared_from_this(), t] { self->add(t); });
  }
  void abort_soon(const std::shared_ptr<Transfer>& t) {
    asio::post(*strand, [self = shared_from_this(), t] { self->abort_stream(t.get()); });
  }
  void resume_soon(const std::shared_ptr<Transfer>& t) {
    asio::post(*strand, [self = shared_from_this(), t] { self->resume_stream(t.get()); });
  }

  // --- building a request (on the caller's thread; the handle is not attached yet) ---

  Result<std::shared_ptr<Transfer>> make_transfer(std::string url, std::chrono::milliseconds timeout,
                                                  Transfer::Kind kind) const {
    auto t = std::make_shared<Transfer>();
    t->url = std::move(url);
    t->host = host_key(t->url);
    t->kind = kind;
    // Opening libcurl (the first request's only) is not part of the request's time.
    if (!net::init_curl())
      return Error{"error sending request for url (" + t->url + "): cannot initialise libcurl"};
    if (timeout.count() > 0) t->deadline = std::chrono::steady_clock::now() + timeout;
    t->easy = curl_easy_init();
    if (!t->easy) return Error{"error sending request for url (" + t->url + "): cannot create a curl handle"};
    CURL* e = t->easy;
    bool ok = true;
    auto set = [&](CURLcode c) { ok = ok && c == CURLE_OK; };
    set(curl_easy_setopt(e, CURLOPT_URL, t->url.c_str()));
    set(curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<char*>(t.get())));
    set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf));
    set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(e, CURLOPT_USERAGENT, options.user_agent.c_str()));
    set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count())));
    set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(timeout.count() > 0 ? timeout.count() : 0)));
    // Redirects are followed hop by hop (complete_hop), each with its own URL's proxy.
    set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &header_callback));
    set(curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get()));
    set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &write_callback));
    set(curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get()));
    ok = ok && net::apply_tls_and_proxy(e, t->url);
    ok = ok && net::keep_sockets_from_children(e);
    t->secure = has_scheme(t->url, "https");
    if (log::enabled(log::Level::Debug, TARGET_CURL) || log::enabled(log::Level::Trace, TARGET_CURL)) {
      set(curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &debug_callback));
      set(curl_easy_setopt(e, CURLOPT_VERBOSE, 1L));
    }
    if (!ok) return Error{"error sending request for url (" + t->url + "): cannot configure the curl handle"};
    return t;
  }

  asio::io_context::executor_type io_ex;
  ClientOptions options;
  std::optional<asio::strand<asio::io_context::executor_type>> strand;
  std::optional<asio::steady_timer> timer;
  CURLM* multi = nullptr;
  bool multi_failed = false;
  bool action_posted = false;                            // strand only: a timeout action is on its way
  std::map<curl_socket_t, std::shared_ptr<Sock>> socks;  // strand only

  std::map<std::string, HostQueue> hosts;  // strand only
  bool closing = false;
  bool dead = false;

  std::mutex live_mutex;
  std::map<Transfer*, std::shared_ptr<Transfer>> live;  // handed to the client, not completed yet
};

namespace {

// Cleans up every client of an io_context when the io_context is destroyed. It registers after the
// services the clients use, so it shuts down before them.
class CurlService : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;
  explicit CurlService(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}

  void add(const std::shared_ptr<Client::Impl>& impl) {
    std::lock_guard lock(mutex_);
    std::erase_if(impls_, [](const std::weak_ptr<Client::Impl>& w) { return w.expired(); });
    impls_.push_back(impl);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<Client::Impl>> impls;
    {
      std::lock_guard lock(mutex_);
      impls.swap(impls_);
    }
    for (auto& w : impls) {
      if (auto impl = w.lock()) impl->shutdown_now();
    }
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<Client::Impl>> impls_;
};

asio::execution_context::id CurlService::id;

// Parks the awaiting task until the transfer has news for it (at once when it has some already).
struct AwaitNews {
  asio::io_context::executor_type fallback;
  std::shared_ptr<Transfer> transfer;

  template <class Handler>
  void operator()(Handler&& handler) {
    auto wake =
        std::make_unique<Transfer::WakeImpl<std::decay_t<Handler>>>(std::forward<Handler>(handler), fallback);
    std::unique_lock lock(transfer->mutex);
    if (transfer->has_news()) {
      lock.unlock();
      wake->wake();
      return;
    }
    transfer->wake = std::move(wake);
  }
};

asio::awaitable<void> next_news(asio::io_context::executor_type fallback,
                                std::shared_ptr<Transfer> transfer) {
  // A named initiation: g++ 12 destroys a temporary of a co_await expression twice.
  AwaitNews await_news{fallback, std::move(transfer)};
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(await_news),
                                                                        asio::use_awaitable);
}

std::optional<CURLcode> result_of(Transfer& t) {
  std::lock_guard lock(t.mutex);
  return t.result;
}

asio::awaitable<CURLcode> perform(std::shared_ptr<Client::Impl> impl, std::shared_ptr<Transfer> transfer) {
  impl->start(transfer);
  std::optional<CURLcode> result;
  while (!result) {
    co_await next_news(impl->io_ex, transfer);
    result = result_of(*transfer);
  }
  co_return *result;
}

// What a stream's task takes from the transfer at once.
struct StreamNews {
  std::optional<std::optional<std::uint64_t>> started;
  std::vector<std::string> chunks;
  std::optional<CURLcode> result;
};

StreamNews take_news(Transfer& t) {
  StreamNews news;
  std::lock_guard lock(t.mutex);
  news.started = std::exchange(t.started, std::nullopt);
  news.chunks.swap(t.chunks);
  news.result = t.result;
  return news;
}

// The task has handled this many bytes: true when the transfer waits for that to go on.
bool handled(Transfer& t, std::size_t bytes) {
  std::lock_guard lock(t.mutex);
  t.held -= bytes;
  if (!t.paused || t.held >= STREAM_BUFFER_BYTES) return false;
  t.paused = false;
  return true;
}

// Runs one stream handler: "" when it wants the rest of the body, else why the transfer ends.
template <class Call>
asio::awaitable<std::string> hand_over(Call call) {
  std::string why = "aborted";
  try {
    if (co_await call()) why.clear();
  } catch (const std::exception& e) {
    if (*e.what() != '\0') why = e.what();
  } catch (...) {
  }
  co_return why;
}

asio::awaitable<Result<std::string>> fetch_body(std::shared_ptr<Client::Impl> impl, std::string url,
                                                std::chrono::milliseconds timeout, Transfer::Kind kind,
                                                std::size_t max_bytes) {
  auto made = impl->make_transfer(std::move(url), timeout, kind);
  if (!made) {
    Error e{made.error()};
    co_return e;
  }
  std::shared_ptr<Transfer> t = std::move(made.value());
  t->max_bytes = max_bytes;
  CURLcode code = co_await perform(impl, t);
  auto r = outcome(*t, code);
  if (!r) {
    Error e{r.error()};
    co_return e;
  }
  if (kind == Transfer::Kind::Text) {
    std::string text = text::to_valid_utf8(t->body);
    co_return text;
  }
  std::string bytes = std::move(t->body);
  co_return bytes;
}

asio::awaitable<Result<void>> fetch_stream(std::shared_ptr<Client::Impl> impl, std::string url,
                                           std::chrono::milliseconds timeout, StreamHandlers handlers) {
  auto made = impl->make_transfer(std::move(url), timeout, Transfer::Kind::Stream);
  if (!made) {
    Error e{made.error()};
    co_return e;
  }
  std::shared_ptr<Transfer> t = std::move(made.value());
  t->refuse_downgrade = handlers.refuse_downgrade;
  if (handlers.stall_timeout.count() > 0) {
    // Below one byte per second for the whole period: nothing arrived.
    curl_easy_setopt(t->easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(t->easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(handlers.stall_timeout.count()));
  }
  impl->start(t);

  // The handlers run here, on this task, one piece after the other; what the strand received meanwhile
  // waits in the transfer (paused once a full buffer waits).
  std::string gave_up;  // why a handler ended the transfer
  std::optional<CURLcode> result;
  while (!result) {
    co_await next_news(impl->io_ex, t);
    StreamNews news = take_news(*t);
    result = news.result;
    const bool going = gave_up.empty();
    if (news.started && gave_up.empty() && handlers.on_start) {
      gave_up = co_await hand_over([&] { return handlers.on_start(*news.started); });
    }
    std::size_t bytes = 0;
    for (const std::string& chunk : news.chunks) bytes += chunk.size();
    if (!news.chunks.empty() && gave_up.empty() && handlers.on_chunks) {
      gave_up = co_await hand_over([&] { return handlers.on_chunks(std::move(news.chunks)); });
    }
    if (going && !gave_up.empty() && !result) impl->abort_soon(t);
    if (bytes > 0 && handled(*t, bytes) && gave_up.empty()) impl->resume_soon(t);
  }
  if (!gave_up.empty()) {
    Error e{"error reading response body for url (" + t->url + "): " + gave_up};
    co_return e;
  }
  Result<void> r = outcome(*t, *result);
  co_return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

Result<Client> Client::create(asio::io_context& io, ClientOptions options) {
  auto impl = std::make_shared<Impl>(io, std::move(options));
  asio::use_service<CurlService>(io).add(impl);
  return Client(std::move(impl));
}

asio::awaitable<Result<std::string>> Client::get_text(std::string url, std::chrono::milliseconds timeout,
                                                      std::size_t max_bytes) const {
  return fetch_body(impl_, std::move(url), timeout, Transfer::Kind::Text, max_bytes);
}

asio::awaitable<Result<std::string>> Client::get_bytes(std::string url, std::chrono::milliseconds timeout,
                                                       std::size_t max_bytes) const {
  return fetch_body(impl_, std::move(url), timeout, Transfer::Kind::Bytes, max_bytes);
}

asio::awaitable<Result<void>> Client::get_stream(std::string url, std::chrono::milliseconds timeout,
                                                 StreamHandlers handlers) const {
  return fetch_stream(impl_, std::move(url), timeout, std::move(handlers));
}

}  // namespace hub::http
