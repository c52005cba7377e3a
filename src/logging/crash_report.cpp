/*
 * Sends warning, error and fatal reports to a crash-report service from one detached background
 * thread. parse_dsn checks the endpoint text. A CrashClient keeps a bounded list of recent log
 * lines as breadcrumbs, and capture or capture_fatal copies them into a Report queued on a State
 * shared with the thread. The thread turns each Report into a JSON envelope and posts it. flush
 * waits for the queue to drain, and shutdown stops intake, abandons any post and waits briefly for
 * the thread to end. start_client publishes the client for current_client, and CrashGuard
 * unpublishes it and shuts it down.
 */
#include "logging/crash_report.h"

#include <cxxabi.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <random>

#include "core/hub_info.h"
#include "logging/crash_transport.h"
#include "logging/line_format.h"
#include "platform/environment.h"
#include "platform/thread.h"

namespace hub::crash {

namespace {

using json = nlohmann::json;

// Only capture is held to this cap: capture_fatal enqueues with even_when_full, so fatal reports
// can push the queue past it.
constexpr std::size_t kMaxPending = 100;  // reports waiting to be sent; further ones are dropped

// Returns true for empty text as well, so parse_dsn checks the key's length of 32 separately.
bool is_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}
// Unlike is_hex, this rejects empty text, so a host ending in ':' or an endpoint ending in '/'
// fails.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
// Accepts letters, digits, dots and hyphens, with an optional numeric port of up to 5 digits after
// the last colon.
bool valid_host(std::string_view h) {
  std::string_view name = h;
  // For example, "errors.example:8443" has its last ':' at index 14, "8443" is 4 digits, and the
  // name checked below is "errors.example".
  if (auto colon = h.rfind(':'); colon != std::string_view::npos) {
    if (!is_digits(h.substr(colon + 1)) || h.size() - colon - 1 > 5) return false;
    name = h.substr(0, colon);
  }
  // The name must not start with '.' or '-' and must not end with '.'.
  if (name.empty() || name.front() == '.' || name.front() == '-' || name.back() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
  });
}

// Maps a log level to the service's level words. Trace and Debug both become "debug".
std::string_view level_text(log::Level level) {
  switch (level) {
    case log::Level::Trace:
    case log::Level::Debug:
      return "debug";
    case log::Level::Info:
      return "info";
    case log::Level::Warn:
      return "warning";
    case log::Level::Error:
      return "error";
  }
  // Reached only for a value outside the enumerators handled by the switch.
  return "error";
}

// Returns 32 lower-case hex digits built from two 64-bit draws, each zero-padded to 16. The
// generator is seeded once and shared by all threads, so each draw happens under the mutex.
std::string new_event_id() {
  static std::mutex mu;
  static std::mt19937_64 gen{std::random_device{}()};
  std::lock_guard lock(mu);
  return fmt::format("{:016x}{:016x}", gen(), gen());
}

// One recent log line, kept as context and copied into every report captured after it.
struct Breadcrumb {
  std::chrono::system_clock::time_point time;
  log::Level level;
  std::string target;
  std::string message;
};

// A report waiting for the sending thread.
struct Report {
  std::string level;  // "warning", "error", "fatal"
  std::string target;
  std::string message;
  std::chrono::system_clock::time_point time;
  // A copy taken at capture time, so breadcrumbs added later do not change a report that is
  // already queued.
  std::vector<Breadcrumb> breadcrumbs;
  std::optional<json> stack_frames;  // fatal reports only
};

// Returns the name unchanged when it is not a mangled C++ name (non-zero status). The buffer
// allocated by __cxa_demangle is freed here.
std::string demangle(const std::string& name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || out == nullptr) return name;
  std::string r(out);
  std::free(out);
  return r;
}

// One frame from a backtrace_symbols() text: "module(function+0x1f) [0x55d0c1e2a3b4]".
json stack_frame(const std::string& symbol, std::uintptr_t address) {
  // The address is always recorded, as hex with a 0x prefix. The package and function keys are
  // added only when the symbol text yields them.
  json frame = json::object();
  frame["instruction_addr"] = fmt::format("0x{:x}", address);
  const auto open = symbol.find('(');
  // Searches for ')' only from the '(' onward. In "module(function+0x1f)" this gives package
  // "module" and inside text "function+0x1f".
  const auto close = symbol.find(')', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos) {
    if (open > 0) frame["package"] = symbol.substr(0, open);
    std::string inside = symbol.substr(open + 1, close - open - 1);
    // With no '+', find returns npos and the whole inside text is kept. With "(+0x1f)" the name is
    // empty and no function key is written.
    std::string fn = inside.substr(0, inside.find('+'));
    if (!fn.empty()) frame["function"] = demangle(fn);
  } else if (!symbol.empty()) {
    // With no parentheses, the package is the text up to the first space, or the whole symbol.
    frame["package"] = symbol.substr(0, symbol.find(' '));
  }
  return frame;
}

}  // namespace

// The host keeps any port, since parse_dsn stores it together with its colon.
std::string Dsn::envelope_url() const {
  return fmt::format("{}://{}/api/{}/envelope/", scheme, host, project);
}

// Expects scheme "://", 32 hex digits, "@", a host, "/" and a numeric project. The full text is
// kept in d.text for the envelope header.
Result<Dsn> parse_dsn(std::string_view text, bool allow_http) {
  Dsn d;
  d.text = std::string(text);
  const auto sep = text.find("://");
  if (sep == std::string_view::npos) return Error{"crash-report endpoint has no scheme"};
  d.scheme = std::string(text.substr(0, sep));
  // Plain http is accepted only when allow_http is set.
  if (d.scheme != "https" && !(allow_http && d.scheme == "http")) {
    return Error{"crash-report endpoint must use https"};
  }
  std::string_view rest = text.substr(sep + 3);
  const auto at = rest.find('@');
  if (at == std::string_view::npos) return Error{"crash-report endpoint has no public key"};
  const std::string_view key = rest.substr(0, at);
  if (key.size() != 32 || !is_hex(key)) return Error{"crash-report public key is not 32 hex digits"};
  d.public_key = std::string(key);
  rest.remove_prefix(at + 1);
  // The first '/' after the key splits host from project, so any further path leaves a '/' in the
  // project and fails the digit check.
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return Error{"crash-report endpoint has no project"};
  const std::string_view host = rest.substr(0, slash);
  if (!valid_host(host)) return Error{"crash-report endpoint has an invalid host"};
  d.host = std::string(host);
  const std::string_view project = rest.substr(slash + 1);
  if (!is_digits(project)) return Error{"crash-report project is not a number"};
  d.project = std::string(project);
  return d;
}

// An unset or empty value gives DEFAULT_ENVIRONMENT.
std::string environment_name(const char* value) {
  if (value == nullptr || *value == '\0') return std::string(DEFAULT_ENVIRONMENT);
  return value;
}

// Held through a shared_ptr by both the client and the detached thread, so the thread can outlive
// the CrashClient. crumbs_mu guards only the breadcrumbs, and mu guards the queue and the flags.
struct CrashClient::State {
  explicit State(ClientOptions o) : options(std::move(o)) {}

  const ClientOptions options;

  std::mutex crumbs_mu;
  std::deque<Breadcrumb> breadcrumbs;

  std::mutex mu;
  std::condition_variable wake;  // new report or stop
  std::condition_variable idle;  // a report finished, or the thread ended
  std::deque<Report> pending;
  bool sending = false;
  bool stopping = false;
  bool started = false;
  bool done = false;
  // Atomic because the transport reads it during a post, without holding mu.
  std::atomic<bool> abandon{false};

  // Copies the breadcrumbs under crumbs_mu, so a report never shares the live deque.
  std::vector<Breadcrumb> snapshot() {
    std::lock_guard lock(crumbs_mu);
    return {breadcrumbs.begin(), breadcrumbs.end()};
  }

  // Drops the report silently once stopping is set. The thread is woken after the lock is
  // released.
  void enqueue(Report r, bool even_when_full) {
    {
      std::lock_guard lock(mu);
      if (stopping || (!even_when_full && pending.size() >= kMaxPending)) return;
      pending.push_back(std::move(r));
    }
    wake.notify_one();
  }

  // Builds three newline-terminated lines: the envelope header, the item header with the payload's
  // byte length, and the event payload.
  std::string envelope(const Report& r) const {
    const std::string id = new_event_id();
    json event = {
        {"event_id", id},
        {"timestamp", log::format_timestamp(r.time)},
        {"platform", "native"},
        {"level", r.level},
        {"logger", r.target},
        {"message", {{"formatted", r.message}}},
        {"release", options.release},
        {"environment", options.environment},
        {"sdk", {{"name", "brindlecot-hub.crash"}, {"version", std::string(HUB_FILE_VERSION)}}},
    };
    json crumbs = json::array();
    for (const auto& b : r.breadcrumbs) {
      crumbs.push_back({{"timestamp", log::format_timestamp(b.time)},
                        {"type", "default"},
                        {"level", level_text(b.level)},
                        {"category", b.target},
                        {"message", b.message}});
    }
    event["breadcrumbs"] = {{"values", std::move(crumbs)}};
    if (r.stack_frames) {
      event["exception"] = {{"values", json::array({{{"type", "fatal error"},
                                                     {"value", r.message},
                                                     {"mechanism", {{"type", "fatal"}, {"handled", false}}},
                                                     {"stacktrace", {{"frames", *r.stack_frames}}}}})}};
    }
    // The replace handler turns invalid UTF-8 in messages into U+FFFD instead of throwing. The
    // length written below is the byte size after that.
    const std::string payload = event.dump(-1, ' ', false, json::error_handler_t::replace);
    const json header = {{"event_id", id},
                         {"dsn", options.dsn.text},
                         {"sent_at", log::format_timestamp(std::chrono::system_clock::now())}};
    const json item = {{"type", "event"}, {"length", payload.size()}, {"content_type", "application/json"}};
    return header.dump() + "\n" + item.dump() + "\n" + payload + "\n";
  }

  // The auth header carries the endpoint's public key. Passing abandon lets shutdown cut short a
  // post that is still running.
  void send(Transport& transport, const std::string& body) {
    const EnvelopePost post{
        options.dsn.envelope_url(),
        fmt::format("Sentry sentry_version=7, sentry_client=brindlecot-hub/{}, sentry_key={}", HUB_RELEASE,
                    options.dsn.public_key),
        fmt::format("BrindlecotHub/{}", HUB_RELEASE), body};
    transport.post(post, abandon);  // an unreachable service loses the report; nothing else happens
  }

  void run() {
    run_until_stopped();
    // Set only once the transport (and so libcurl's handle) is gone: a shut-down waits for it.
    {
      std::lock_guard lock(mu);
      // Anything still queued when the loop ends is dropped, not sent.
      pending.clear();
      done = true;
    }
    idle.notify_all();
  }

  // The Transport lives only in this function's scope, so it is destroyed before run sets done.
  void run_until_stopped() {
    Transport transport;
    for (;;) {
      Report r;
      {
        std::unique_lock lock(mu);
        wake.wait(lock, [&] { return stopping || !pending.empty(); });
        // Leaves when stopping with an empty queue, or when abandon is set even though reports
        // remain.
        if (pending.empty() || abandon.load()) break;
        r = std::move(pending.front());
        pending.pop_front();
        // Keeps flush waiting while this report is being sent, even though the queue is already
        // empty.
        sending = true;
      }
      // Building or posting may throw. Catching here loses only this report and keeps the thread
      // running.
      try {
        send(transport, envelope(r));
      } catch (...) {
        // a report that can't be built is lost
      }
      {
        std::lock_guard lock(mu);
        sending = false;
      }
      idle.notify_all();
    }
  }
};

// No thread runs until start, so reports captured before it only wait in the queue.
CrashClient::CrashClient(ClientOptions options) : state_(std::make_shared<State>(std::move(options))) {}

// A zero timeout means flush does not wait for queued reports. shutdown still waits up to
// ABANDON_WAIT for a started thread to end.
CrashClient::~CrashClient() {
  shutdown(std::chrono::milliseconds(0));
}

const ClientOptions& CrashClient::options() const noexcept {
  return state_->options;
}

// Calling it again after success does nothing. The result of init_transport is ignored.
Result<void> CrashClient::start() {
  init_transport();  // when it fails no report can be sent: they are lost, the Hub runs on
  std::lock_guard lock(state_->mu);
  if (state_->started) return Ok{};
  // A shut-down waits for State::done with a time limit instead of joining.
  if (auto started = platform::start_detached({}, [s = state_] { s->run(); }); !started) {
    return Error{"can't start the crash-report thread: " + started.error()};
  }
  state_->started = true;
  return Ok{};
}

// Keeps only the newest MAX_BREADCRUMBS entries, dropping the oldest first. A failed allocation
// just loses this breadcrumb.
void CrashClient::add_breadcrumb(log::Level level, std::string_view target, std::string_view message,
                                 std::chrono::system_clock::time_point time) noexcept {
  try {
    std::lock_guard lock(state_->crumbs_mu);
    state_->breadcrumbs.push_back({time, level, std::string(target), std::string(message)});
    while (state_->breadcrumbs.size() > MAX_BREADCRUMBS) state_->breadcrumbs.pop_front();
  } catch (...) {
  }
}

// The report's level comes from level_text, and it takes a copy of the breadcrumbs as they stand
// now.
void CrashClient::capture(log::Level level, std::string_view target, std::string_view message,
                          std::chrono::system_clock::time_point time) noexcept {
  try {
    Report r{std::string(level_text(level)),
             std::string(target),
             std::string(message),
             time,
             state_->snapshot(),
             std::nullopt};
    state_->enqueue(std::move(r), false);
  } catch (...) {
  }
}

// With 3 addresses and 2 symbols, index 2 goes first with an empty symbol, so that frame has only
// its address.
void CrashClient::capture_fatal(std::string_view message, const std::vector<std::string>& stack_symbols,
                                const std::vector<std::uintptr_t>& stack_addresses) noexcept {
  try {
    json frames = json::array();
    // The service wants the outermost frame first.
    for (std::size_t i = stack_addresses.size(); i-- > 0;) {
      frames.push_back(
          stack_frame(i < stack_symbols.size() ? stack_symbols[i] : std::string(), stack_addresses[i]));
    }
    Report r{"fatal",
             std::string(log::TARGET_HUB),
             std::string(message),
             std::chrono::system_clock::now(),
             state_->snapshot(),
             std::move(frames)};
    // Bypasses the kMaxPending cap, but the report is still dropped if shutdown has begun.
    state_->enqueue(std::move(r), true);
  } catch (...) {
  }
}

// Before start, returns whether the queue is empty, without waiting. After start, it waits until
// the queue is drained and idle, or the thread is done, and returns false on timeout.
bool CrashClient::flush(std::chrono::milliseconds timeout) noexcept {
  State& s = *state_;
  std::unique_lock lock(s.mu);
  if (!s.started) return s.pending.empty();
  return s.idle.wait_for(lock, timeout, [&] { return s.done || (s.pending.empty() && !s.sending); });
}

// Flushes first, then sets stopping and abandon, so reports still queued after the flush are never
// sent.
void CrashClient::shutdown(std::chrono::milliseconds timeout) noexcept {
  (void)flush(timeout);
  State& s = *state_;
  std::unique_lock lock(s.mu);
  s.stopping = true;
  s.abandon.store(true);
  s.wake.notify_all();
  // A post still in flight gives up at libcurl's next progress call (about once a second while nothing
  // moves). The process must not end under it: the exit handlers of the libraries it is inside
  // (OpenSSL's) would free what it still holds. So the thread gets a short while to let go.
  if (s.started) s.idle.wait_for(lock, ABANDON_WAIT, [&] { return s.done; });
}

namespace {
// Guards g_current, the client that current_client returns.
std::mutex g_current_mu;
std::shared_ptr<CrashClient> g_current;
}  // namespace

std::shared_ptr<CrashClient> current_client() noexcept {
  std::lock_guard lock(g_current_mu);
  return g_current;
}

// Shuts down the client this guard already holds before taking over the other one.
CrashGuard& CrashGuard::operator=(CrashGuard&& other) noexcept {
  if (this != &other) {
    release();
    client_ = std::move(other.client_);
  }
  return *this;
}

CrashGuard::~CrashGuard() {
  release();
}

// Clears g_current only when it still points at this guard's client, so a client published later
// by another start stays current.
void CrashGuard::release() noexcept {
  if (!client_) return;
  {
    std::lock_guard lock(g_current_mu);
    if (g_current == client_) g_current.reset();
  }
  client_->shutdown(SHUTDOWN_FLUSH);
  client_.reset();
}

namespace {

// An invalid endpoint, or a failure to start the thread, is fatal. The client is published only
// after it has started.
CrashGuard start_client(std::string_view dsn, std::string release, bool allow_http) {
  auto parsed = parse_dsn(dsn, allow_http);
  if (!parsed) log::fatal(fmt::format("invalid crash-report endpoint: {}", parsed.error()));
  const std::optional<std::string> environment = platform::env_value(ENVIRONMENT_ENV);
  ClientOptions options{std::move(*parsed), std::move(release),
                        environment_name(environment ? environment->c_str() : nullptr)};
  auto client = std::make_shared<CrashClient>(std::move(options));
  if (auto started = client->start(); !started) log::fatal(started.error());
  {
    std::lock_guard lock(g_current_mu);
    g_current = client;
  }
  return CrashGuard(std::move(client));
}

}  // namespace

// The built-in endpoint must use https.
CrashGuard start_crash_reporting() {
  return start_client(BUILTIN_DSN, std::string(HUB_RELEASE), false);
}

// Another endpoint (a local service) may be plain http.
CrashGuard start_crash_reporting(std::string_view dsn, std::string release) {
  return start_client(dsn, std::move(release), true);
}

}  // namespace hub::crash
