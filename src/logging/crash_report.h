#pragma once
// The crash-report client: a small client of the crash-report service's envelope protocol.
//
// Endpoint (DSN) form: https://PUBLICKEY@HOST/PROJECT. Events are POSTed as envelopes to
// https://HOST/api/PROJECT/envelope/ from the client's own thread. INFO events are kept as breadcrumbs
// (the last 100) and travel with the next report; WARN and ERROR events are reports of their own;
// fatal errors are reported with their stack trace. No personal data is attached.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "logging/log.h"

namespace hub::crash {

// The service account's endpoint built into the Hub.
inline constexpr std::string_view BUILTIN_DSN =
    "https://3f9a1c7e5b2d4086a1e9c3b7d5f20864@o4507318.ingest.de.brindlecot-crash.example/4507318265";
static_assert(BUILTIN_DSN.size() == 95);

// The client's own environment setting naming the environment.
inline constexpr std::string_view ENVIRONMENT_ENV = "SENTRY_ENVIRONMENT";
inline constexpr std::string_view DEFAULT_ENVIRONMENT = "production";
inline constexpr std::size_t MAX_BREADCRUMBS = 100;
inline constexpr std::chrono::milliseconds SHUTDOWN_FLUSH{2000};
// How long a shut-down then waits for a post in flight to give up.
inline constexpr std::chrono::milliseconds ABANDON_WAIT{1500};

struct Dsn {
  std::string scheme;      // "https" ("http" only where allowed)
  std::string public_key;  // 32 hex digits
  std::string host;        // host name or address, with ":port" when one is given
  std::string project;     // decimal digits
  std::string text;        // the DSN as given

  std::string envelope_url() const;  // scheme://host/api/project/envelope/
};

// Parses a DSN of the form scheme://PUBLICKEY@HOST[:PORT]/PROJECT; http only when allow_http.
Result<Dsn> parse_dsn(std::string_view text, bool allow_http = false);

// The environment name for the value of the environment setting (nullptr when unset).
std::string environment_name(const char* value);

struct ClientOptions {
  Dsn dsn;
  std::string release;
  std::string environment = std::string(DEFAULT_ENVIRONMENT);
};

class CrashClient {
 public:
  explicit CrashClient(ClientOptions options);
  ~CrashClient();
  CrashClient(const CrashClient&) = delete;
  CrashClient& operator=(const CrashClient&) = delete;

  // Starts the sending thread. Fails when the thread can't be started.
  Result<void> start();

  // Keeps an event as a breadcrumb for the next report (the last MAX_BREADCRUMBS are kept).
  void add_breadcrumb(log::Level level, std::string_view target, std::string_view message,
                      std::chrono::system_clock::time_point time) noexcept;
  // Sends a report with the kept breadcrumbs. Never waits for the network.
  void capture(log::Level level, std::string_view target, std::string_view message,
               std::chrono::system_clock::time_point time) noexcept;
  // Sends a fatal report with the stack trace (innermost frame first, as backtrace() gives it).
  void capture_fatal(std::string_view message, const std::vector<std::string>& stack_symbols,
                     const std::vector<std::uintptr_t>& stack_addresses) noexcept;
  // Waits at most timeout until every queued report has been sent (or has failed). True when done.
  bool flush(std::chrono::milliseconds timeout) noexcept;
  // Flushes (at most timeout), then stops the sending thread; a transfer still running is abandoned.
  void shutdown(std::chrono::milliseconds timeout) noexcept;

  const ClientOptions& options() const noexcept;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Holds the running client; releasing it flushes pending reports (at most 2 s) and stops the client.
class CrashGuard {
 public:
  CrashGuard() = default;
  explicit CrashGuard(std::shared_ptr<CrashClient> client) noexcept : client_(std::move(client)) {}
  CrashGuard(CrashGuard&& other) noexcept = default;
  CrashGuard& operator=(CrashGuard&& other) noexcept;
  CrashGuard(const CrashGuard&) = delete;
  CrashGuard& operator=(const CrashGuard&) = delete;
  ~CrashGuard();

  // The client this guard holds (nullptr for an empty guard).
  const std::shared_ptr<CrashClient>& client() const noexcept { return client_; }

 private:
  void release() noexcept;
  std::shared_ptr<CrashClient> client_;
};

// Starts the client with the built-in endpoint and HUB_RELEASE. An invalid built-in endpoint is fatal.
CrashGuard start_crash_reporting();
// Starts the client with another endpoint (http allowed) and release. An invalid endpoint is fatal.
CrashGuard start_crash_reporting(std::string_view dsn, std::string release);

// The client that reports fatal errors (the last one started and not yet released), or nullptr.
std::shared_ptr<CrashClient> current_client() noexcept;

// The current thread's stack as symbol texts and return addresses, innermost frame first.
void capture_stack(std::vector<std::string>& symbols, std::vector<std::uintptr_t>& addresses) noexcept;

}  // namespace hub::crash
