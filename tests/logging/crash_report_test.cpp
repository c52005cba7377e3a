/*
 * These tests check that an endpoint string parses into an envelope URL and that the environment
 * name is chosen correctly. They then run crash reporting against a local HTTP server, with events
 * fed through a log pipeline whose own filter passes everything. Warn, error and fatal events are
 * sent as envelopes, info events are held as breadcrumbs, and debug and trace events never leave
 * the client. Further tests bound the shutdown flush, lose reports quietly when nothing listens,
 * report a fatal error with its stack from a dying child run, and reach a TLS server trusted only
 * through environment variables, directly or by proxy.
 */
#include "logging/crash_report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "logging/pipeline.h"
#include "support/http_test_server.h"
#include "support/temp_env.h"
#include "support/tls_test_server.h"

namespace hub::crash {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Thirty-two hex digits: the key length the parser requires, since one digit fewer is rejected.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

TEST(Dsn, TheBuiltInEndpointParsesToItsEnvelopeUrl) {
  auto d = parse_dsn(BUILTIN_DSN);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->envelope_url(),
            "https://o4507318.ingest.de.brindlecot-crash.example/api/4507318265/envelope/");
}

// An endpoint is accepted only when it has https, or http when allow_http is set, a 32-digit hex
// key with no secret, a host, an optional numeric port and one numeric path segment.
TEST(Dsn, AcceptsAndRejects) {
  struct Case {
    std::string text;
    bool allow_http;
    bool ok;
  };
  const std::string key = kKey;
  const std::vector<Case> cases = {
      {"https://" + key + "@ingest.example/42", false, true},
      {"http://" + key + "@127.0.0.1:8080/7", true, true},
      {"http://" + key + "@127.0.0.1:8080/7", false, false},  // plain http only where allowed
      {"ftp://" + key + "@ingest.example/42", true, false},
      {"https://" + key.substr(1) + "@ingest.example/42", false, false},   // 31 digits
      {"https://" + key.substr(1) + "g@ingest.example/42", false, false},  // not hex
      {"https://" + key + ":secret@ingest.example/42", false, false},
      {"https://ingest.example/42", false, false},
      {"https://" + key + "@/42", false, false},
      {"https://" + key + "@ingest.example", false, false},
      {"https://" + key + "@ingest.example/", false, false},
      {"https://" + key + "@ingest.example/abc", false, false},
      {"https://" + key + "@ingest.example/sub/42", false, false},
      {"https://" + key + "@ingest.example:port/42", false, false},
      {"https://" + key + "@bad host.example/42", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    auto d = parse_dsn(c.text, c.allow_http);
    EXPECT_EQ(d.ok(), c.ok) << c.text;
  }
  // The envelope URL keeps the scheme, host and port and puts the path number into
  // /api/<n>/envelope/.
  auto d = parse_dsn("http://" + key + "@127.0.0.1:8080/7", true);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->envelope_url(), "http://127.0.0.1:8080/api/7/envelope/");
}

TEST(Environment, ProductionUnlessTheClientSettingNamesAnother) {
  // A null or empty setting both fall back to "production".
  EXPECT_EQ(environment_name(nullptr), "production");
  EXPECT_EQ(environment_name(""), "production");
  EXPECT_EQ(environment_name("staging"), "staging");
}

// An envelope body is three newline-separated JSON lines: the envelope header, the item header and
// the event payload.
struct Envelope {
  json header, item, event;
  std::string payload;
};

// The body is split at its first two line feeds, which assumes a single item. The payload's
// trailing line feed is removed, so its size can be compared with the item's length field.
Envelope parse_envelope(const std::string& body) {
  Envelope e;
  const auto a = body.find('\n');
  const auto b = body.find('\n', a + 1);
  e.header = json::parse(body.substr(0, a));
  e.item = json::parse(body.substr(a + 1, b - a - 1));
  e.payload = body.substr(b + 1);
  if (!e.payload.empty() && e.payload.back() == '\n') e.payload.pop_back();
  e.event = json::parse(e.payload);
  return e;
}

// Every test's server answers 200 on the project 42 path, and dsn() points a key at that server's
// port.
class CrashService : public ::testing::Test {
 protected:
  void SetUp() override { server.route("/api/42/envelope/", test::HttpResponse{200, R"({"id":"x"})"}); }
  std::string dsn() const {
    return "http://" + std::string(kKey) + "@127.0.0.1:" + std::to_string(server.port()) + "/42";
  }
  std::vector<Envelope> received() {
    std::vector<Envelope> out;
    for (const auto& r : server.requests()) out.push_back(parse_envelope(r.body));
    return out;
  }
  // The pipeline as installed, minus console and file: every event passes the filter.
  static log::Pipeline crash_only(const CrashGuard& g) {
    return log::Pipeline(*log::Filter::parse("trace"), nullptr, nullptr, g.client());
  }
  test::HttpTestServer server;
};

TEST_F(CrashService, WarnIsSentWithInfoBreadcrumbsAndDebugNeverReachesTheClient) {
  {
    CrashGuard guard = start_crash_reporting(dsn(), "v4.1.2");
    auto p = crash_only(guard);
    p.emit(log::Level::Debug, "BrindlecotHub", "debug detail");
    p.emit(log::Level::Trace, "BrindlecotHub", "trace detail");
    p.emit(log::Level::Info, "BrindlecotHub::manifest", "catalogue refreshed");
    EXPECT_TRUE(guard.client()->flush(2s));
    // A flush with only breadcrumbs queued succeeds and sends nothing.
    EXPECT_EQ(server.requests().size(), 0u);  // INFO alone sends nothing
    p.emit(log::Level::Warn, "BrindlecotHub::manifest", "using built-in manifest");
  }  // the guard flushes
  ASSERT_EQ(server.requests().size(), 1u);
  const auto req = server.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path(), "/api/42/envelope/");
  EXPECT_NE(req.header("x-sentry-auth").find(std::string("sentry_key=") + kKey), std::string::npos);
  EXPECT_EQ(req.header("content-type"), "application/x-sentry-envelope");

  const Envelope e = parse_envelope(req.body);
  // The event id appears in both the envelope header and the event, as 32 characters.
  EXPECT_EQ(e.header["event_id"], e.event["event_id"]);
  EXPECT_EQ(e.header["event_id"].get<std::string>().size(), 32u);
  EXPECT_EQ(e.item["type"], "event");
  // The item's length must match the payload's byte count, so a reader can find where the payload
  // ends.
  EXPECT_EQ(e.item["length"].get<std::size_t>(), e.payload.size());
  EXPECT_EQ(e.event["level"], "warning");
  EXPECT_EQ(e.event["logger"], "BrindlecotHub::manifest");
  EXPECT_EQ(e.event["message"]["formatted"], "using built-in manifest");
  EXPECT_EQ(e.event["release"], "v4.1.2");
  EXPECT_EQ(e.event["environment"], "production");
  EXPECT_FALSE(e.event.contains("user"));
  const auto& crumbs = e.event["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 1u);
  EXPECT_EQ(crumbs[0]["message"], "catalogue refreshed");
  EXPECT_EQ(crumbs[0]["category"], "BrindlecotHub::manifest");
  EXPECT_EQ(crumbs[0]["level"], "info");
  EXPECT_EQ(req.body.find("debug detail"), std::string::npos);
  EXPECT_EQ(req.body.find("trace detail"), std::string::npos);
}

TEST_F(CrashService, KeepsTheLastHundredBreadcrumbsAcrossReports) {
  {
    CrashGuard guard = start_crash_reporting(dsn(), "v9.9.9");
    auto p = crash_only(guard);
    for (int i = 0; i < 150; ++i) p.emit(log::Level::Info, "BrindlecotHub", "line " + std::to_string(i));
    p.emit(log::Level::Error, "BrindlecotHub::signature", "signature mismatch");
    p.emit(log::Level::Info, "BrindlecotHub", "line 150");
    p.emit(log::Level::Error, "BrindlecotHub", "install failed");
    // Both reports are in before the release, whose flush gives up after 2 s: what is looked at here is
    // what they carry, not how fast a loaded machine sends them.
    ASSERT_TRUE(server.wait_for_requests(2, 20s));
  }
  const auto got = received();
  ASSERT_EQ(got.size(), 2u);
  const auto& first = got[0].event;
  EXPECT_EQ(first["level"], "error");
  EXPECT_EQ(first["logger"], "BrindlecotHub::signature");
  EXPECT_EQ(first["release"], "v9.9.9");
  const auto& c1 = first["breadcrumbs"]["values"];
  ASSERT_EQ(c1.size(), 100u);
  EXPECT_EQ(c1.front()["message"], "line 50");
  EXPECT_EQ(c1.back()["message"], "line 149");
  // A sent report is no breadcrumb; the kept ones travel on with the next report.
  const auto& c2 = got[1].event["breadcrumbs"]["values"];
  ASSERT_EQ(c2.size(), 100u);
  EXPECT_EQ(c2.front()["message"], "line 51");
  EXPECT_EQ(c2.back()["message"], "line 150");
}

// The environment is read when reporting starts: clearing the variable afterwards still leaves
// "staging" on the event.
TEST_F(CrashService, EnvironmentComesFromTheClientSetting) {
  test::set_env(std::string(ENVIRONMENT_ENV), "staging");
  {
    CrashGuard guard = start_crash_reporting(dsn(), "v4.1.2");
    test::set_env(std::string(ENVIRONMENT_ENV), std::nullopt);
    crash_only(guard).emit(log::Level::Warn, "BrindlecotHub::announcements", "toast failed");
  }
  const auto got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event["environment"], "staging");
}

// The server holds its reply for 20 s, so leaving the scope measures the guard's flush timeout.
// The bounds, 1900 ms and 6 s, leave slack around the 2 s limit.
TEST_F(CrashService, ShutDownFlushWaitsAtMostTwoSeconds) {
  server.route("/api/42/envelope/", test::HttpResponse{200, "{}", {}, 20s});
  const auto start = std::chrono::steady_clock::now();
  {
    CrashGuard guard = start_crash_reporting(dsn(), "v4.1.2");
    crash_only(guard).emit(log::Level::Error, "BrindlecotHub", "slow service");
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 1900ms);
  EXPECT_LT(waited, 6s);
}

// The port is taken from a server that was then stopped, so the connection is refused. flush still
// returns true within its limit, and the report is simply lost.
TEST_F(CrashService, UnreachableServiceLosesReportsQuietly) {
  const std::string port = std::to_string(server.port());
  server.stop();
  CrashGuard guard =
      start_crash_reporting("http://" + std::string(kKey) + "@127.0.0.1:" + port + "/42", "v4.1.2");
  crash_only(guard).emit(log::Level::Error, "BrindlecotHub", "nobody listens");
  EXPECT_TRUE(guard.client()->flush(5s));
}

TEST_F(CrashService, FatalErrorIsReportedWithItsStackBeforeTheProcessEnds) {
#if defined(__SANITIZE_THREAD__)
  // The death test forks while the local server's threads run, and the child starts the crash-report
  // thread: ThreadSanitizer cannot follow a child that starts threads after such a fork.
  GTEST_SKIP() << "forks a multi-threaded process whose child starts threads";
#endif
  // The dying process is a new run of this program ("threadsafe"), not a fork of this one: a child
  // forked while the local server's threads run can inherit a lock one of them held (the allocator's,
  // under AddressSanitizer) and hang before it dies. It runs this test from its start, so it finds the
  // server of this process, to which it reports, in the environment.
  const char* inherited = std::getenv("HUB_TEST_CRASH_DSN");
  // The child run finds the variable set and reports to the parent's server. The parent, which has
  // no such variable, uses its own dsn().
  const std::string endpoint = inherited != nullptr ? std::string(inherited) : dsn();
  const test::ScopedEnv pass_on("HUB_TEST_CRASH_DSN", endpoint);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death message must name this file and a line, then the text, which is log::fatal's form.
  EXPECT_DEATH(
      {
        CrashGuard guard = start_crash_reporting(endpoint, "v4.1.2");
        crash_only(guard).emit(log::Level::Info, "BrindlecotHub", "about to fail");
        log::fatal("catalogue invariant broken");
      },
      "crash_report_test\\.cpp:.*: catalogue invariant broken");
  // The child has posted its report before exiting, so the parent's server holds exactly one
  // request.
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  const auto got = received();
  ASSERT_EQ(got.size(), 1u);
  const json& ev = got[0].event;
  EXPECT_EQ(ev["level"], "fatal");
  EXPECT_EQ(ev["message"]["formatted"], "catalogue invariant broken");
  EXPECT_EQ(ev["breadcrumbs"]["values"][0]["message"], "about to fail");
  const json& exc = ev["exception"]["values"][0];
  EXPECT_EQ(exc["value"], "catalogue invariant broken");
  const json& frames = exc["stacktrace"]["frames"];
  ASSERT_GT(frames.size(), 2u);
  bool saw_fatal = false;
  // Every frame carries a hex instruction address, and at least one names hub::log::fatal, showing
  // that the stack was captured inside the fatal call.
  for (const auto& f : frames) {
    EXPECT_TRUE(f["instruction_addr"].get<std::string>().starts_with("0x"));
    if (f.contains("function") &&
        f["function"].get<std::string>().find("hub::log::fatal") != std::string::npos) {
      saw_fatal = true;
    }
  }
  EXPECT_TRUE(saw_fatal) << frames.dump(1);
}

// The crash-report service behind TLS whose certificate only SSL_CERT_FILE or SSL_CERT_DIR make trusted
// (as behind a TLS-inspecting proxy), reached directly or through the https proxy.
TEST(CrashServiceOverTls, TakesCertificatesAndTheProxyFromTheEnvironment) {
  // Without openssl the certificate cannot be made, and the whole test is skipped.
  test::TestCertificate cert;
  if (!cert.ok()) GTEST_SKIP() << "no openssl";
  test::ConnectProxy proxy;
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(test::free_port());
  struct Case {
    const char* name;
    std::optional<std::string> cert_file, cert_dir, https_proxy;
    bool arrives;
  } cases[] = {
      {"untrusted", std::nullopt, std::nullopt, std::nullopt, false},
      {"SSL_CERT_FILE", cert.cert_file().string(), std::nullopt, std::nullopt, true},
      {"SSL_CERT_DIR", std::nullopt, cert.cert_dir().string(), std::nullopt, true},
      {"through the proxy", cert.cert_file().string(), std::nullopt, proxy.url(), true},
      {"through a proxy that isn't there", cert.cert_file().string(), std::nullopt, dead_proxy, false},
  };
  for (const auto& c : cases) {
    // The proxy cases are skipped when no local proxy could be started; its port is then 0.
    if (c.https_proxy == proxy.url() && proxy.port() == 0) continue;  // no tinyproxy here
    test::TlsCaptureServer service(cert);
    ASSERT_NE(service.port(), 0) << "no local TLS server (openssl s_server)";
    // Each case sets its own certificate variables and removes the lower-case and ALL_PROXY forms,
    // so HTTPS_PROXY alone names the proxy.
    test::ScopedEnv file("SSL_CERT_FILE", c.cert_file), dir("SSL_CERT_DIR", c.cert_dir);
    test::ScopedEnv https("HTTPS_PROXY", c.https_proxy), https_lower("https_proxy", std::nullopt),
        all("ALL_PROXY", std::nullopt), all_lower("all_proxy", std::nullopt), no("NO_PROXY", ""),
        no_lower("no_proxy", std::nullopt);
    {
      CrashGuard guard = start_crash_reporting(
          "https://" + std::string(kKey) + "@127.0.0.1:" + std::to_string(service.port()) + "/42", "v4.1.2");
      log::Pipeline(*log::Filter::parse("trace"), nullptr, nullptr, guard.client())
          .emit(log::Level::Error, "BrindlecotHub", "report over TLS");
      // Cases where nothing should arrive wait only 1 s, since the absence of a request cannot end
      // the wait early.
      EXPECT_EQ(service.wait_for("\"report over TLS\"", c.arrives ? 5s : 1s), c.arrives) << c.name;
      if (c.arrives) {
        // The reply lets the flush at scope end finish instead of waiting out its timeout.
        service.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
      }
    }
    if (c.arrives) {
      // rfind at position 0 checks that the received bytes start with the request line.
      EXPECT_EQ(service.received().rfind("POST /api/42/envelope/ HTTP/1.1\r\n", 0), 0u) << c.name;
    }
  }
}

// The endpoint has no key, so setup fails at once instead of running without reports.
TEST(CrashSetup, InvalidEndpointIsFatal) {
  EXPECT_DEATH((void)start_crash_reporting("https://nokey.example/1", "v4.1.2"),
               "invalid crash-report endpoint");
}

}  // namespace
}  // namespace hub::crash
