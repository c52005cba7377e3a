// The logging pipeline on Windows: the daily file appended by two processes, paths beyond ASCII, the
// crash-report client to a loopback service, the stack of a fatal report, and the whole set-up in the
// user's local application data.
#include <winsock2.h>
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/hub_info.h"
#include "logging/crash_report.h"
#include "logging/daily_file.h"
#include "logging/pipeline.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "win_test_support.h"

namespace hub::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::TempDir;
using ::testing::HasSubstr;

// Splits a file's text at newlines and drops the newline characters. A last line without a newline
// still counts, and an empty file gives no lines.
std::vector<std::string> read_lines(const fs::path& p) {
  std::vector<std::string> lines;
  std::istringstream in(test::read_file(p));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Two log_appender children, tagged a and b, each append 2000 lines to the same day file. The file
// must then hold exactly 4000 lines, each one whole and each child's lines in their own order.
TEST(WinDailyFile, TwoProcessesAppendWholeLinesToOneFile) {
  if (test::under_wine()) {
    GTEST_SKIP() << "Wine loses lines that two processes append to one file through FILE_APPEND_DATA "
                    "handles, which Windows writes whole at the end (the test append_race_under_wine shows "
                    "it with no code of the Hub)";
  }
  TempDir dir("hub-log-");
  constexpr int kLines = 2000;
  std::vector<platform::ChildProcess> children;
  for (const char* tag : {"a", "b"}) {
    auto child = platform::spawn_process(
        {test::utf8(test::helper("log_appender")), test::utf8(dir.path()), tag, std::to_string(kLines)});
    ASSERT_TRUE(child.ok()) << child.error();
    children.push_back(std::move(*child));
  }
  for (auto& child : children) {
    auto status = platform::wait_for_exit(std::move(child));
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(status->success()) << platform::describe(*status);
  }
  // The file read is the one daily_file_name gives for the present moment.
  const auto lines = read_lines(dir.path() / daily_file_name(system_clock::now()));
  ASSERT_EQ(lines.size(), 2u * kLines);
  // next holds, for each tag, the index that tag's next line must carry. An empty line maps to
  // '?', which is no key, so it fails the assertion like any other foreign first character.
  std::map<char, int> next{{'a', 0}, {'b', 0}};
  for (const auto& line : lines) {
    const char tag = line.empty() ? '?' : line[0];
    ASSERT_TRUE(next.count(tag)) << line;
    // For example, the third line from child a must read "a 2 " followed by 200 letters a. A torn
    // or interleaved line fails here.
    EXPECT_EQ(line, std::string(1, tag) + " " + std::to_string(next[tag]) + " " + std::string(200, tag));
    ++next[tag];
  }
}

TEST(WinDailyFile, FolderNamesBeyondAsciiAndTheirErrors) {
  TempDir base("hub-log-");
  // Latin letters outside code page 1252's ASCII half and Cyrillic, which no ANSI code page here holds.
  const fs::path dir = base.path() / test::from_utf8("Ünïcødé Журнал");
  fs::create_directories(dir);
  DailyFileWriter writer(dir);
  ASSERT_TRUE(writer.open().ok());
  EXPECT_TRUE(writer.write_line("one\n"));
  // The file holds exactly the text written, so write_line adds nothing of its own.
  EXPECT_EQ(test::read_file(dir / daily_file_name(system_clock::now())), "one\n");

  DailyFileWriter missing(dir / "missing");
  auto opened = missing.open();
  ASSERT_FALSE(opened.ok());
  // The error names the missing folder in UTF-8 with the letters beyond ASCII intact, followed by
  // the start of the day file's name.
  EXPECT_THAT(opened.error(), HasSubstr("Ünïcødé Журнал\\missing\\hub.log."));
}

// One HTTP exchange on loopback: reads a request with its body, answers 200, keeps the request.
class OneShotService {
 public:
  // The value-initialised address leaves the port at zero, so the system picks a free loopback
  // port, which getsockname reads back. On any failure port_ stays 0 and no thread starts, which
  // the test checks.
  OneShotService() {
    WSADATA data;
    (void)::WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no listener: " << ::WSAGetLastError();
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Closing the listener makes an accept that is still waiting fail. serve then returns, so the
  // join cannot hang when no client ever connected.
  ~OneShotService() {
    ::closesocket(listener_);
    if (thread_.joinable()) thread_.join();
  }

  int port() const { return port_; }
  // The request's head (request line and headers) and body, once it has arrived.
  bool wait(std::string& head, std::string& body, milliseconds limit) {
    std::unique_lock lock(mu_);
    // Returns false when the limit passes before serve has finished. The copies are taken under
    // the same lock serve sets them under.
    if (!cv_.wait_for(lock, limit, [&] { return done_; })) return false;
    head = head_;
    body = body_;
    return true;
  }

 private:
  // Accepts a single connection and reads until the head's blank line and Content-Length bytes of
  // body have arrived, or until the peer closes or the read fails.
  void serve() {
    const SOCKET s = ::accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) return;
    std::string data;
    char buffer[4096];
    std::size_t head_end = std::string::npos;
    std::size_t length = 0;
    for (;;) {
      const int n = ::recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
      // The end of the head is searched for only until it is found. The header name is matched in
      // lower case; 15 is the length of "content-length:", and stoul skips the blank after it.
      // Without the header the body is taken as empty.
      if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
        std::string lower = data.substr(0, head_end);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto at = lower.find("content-length:");
        if (at != std::string::npos) length = std::stoul(lower.substr(at + 15));
      }
      // For example, a head ending at offset 100 with Content-Length 50 needs 154 bytes: the head,
      // the four bytes of the blank line, and the body.
      if (head_end != std::string::npos && data.size() >= head_end + 4 + length) break;
    }
    // An empty 200 answer with Connection: close, followed by a shutdown for sending. The client
    // thus sees a complete reply and then the end of the stream.
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::send(s, answer.data(), static_cast<int>(answer.size()), 0);
    ::shutdown(s, SD_SEND);
    ::closesocket(s);
    std::lock_guard lock(mu_);
    // If the peer closed before a full head arrived, head and body stay empty but done_ is still
    // set, so wait returns true with empty texts.
    if (head_end != std::string::npos) {
      head_ = data.substr(0, head_end);
      body_ = data.substr(head_end + 4);
    }
    done_ = true;
    cv_.notify_all();
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::string head_;
  std::string body_;
};

// The DSN points the client at this loopback service under project 42. One breadcrumb is added
// before a warning is captured, and the single posted request must carry both.
TEST(WinCrashReport, WarnIsPostedAsAnEnvelopeWithItsBreadcrumbs) {
  OneShotService service;
  ASSERT_NE(service.port(), 0);
  const std::string key = "0123456789abcdef0123456789abcdef";
  auto dsn = crash::parse_dsn("http://" + key + "@127.0.0.1:" + std::to_string(service.port()) + "/42", true);
  ASSERT_TRUE(dsn.ok()) << dsn.error();
  crash::CrashClient client(crash::ClientOptions{*dsn, "9.8.7"});
  ASSERT_TRUE(client.start().ok());
  client.add_breadcrumb(Level::Info, TARGET_HUB, "catalogue loaded", system_clock::now());
  client.capture(Level::Warn, TARGET_MANIFEST, "using built-in manifest: Ünïcødé", system_clock::now());

  std::string head, body;
  ASSERT_TRUE(service.wait(head, body, seconds(20)));
  // flush must still succeed once the request has been seen by the service.
  EXPECT_TRUE(client.flush(seconds(10)));
  EXPECT_THAT(head, ::testing::StartsWith("POST /api/42/envelope/ HTTP/1.1\r\n"));
  EXPECT_THAT(head, HasSubstr("Content-Type: application/x-sentry-envelope\r\n"));
  EXPECT_THAT(head, HasSubstr("sentry_key=" + key));
  EXPECT_THAT(head, HasSubstr("User-Agent: BrindlecotHub/"));
  EXPECT_THAT(body, HasSubstr(R"("message":{"formatted":"using built-in manifest: Ünïcødé"})"));
  EXPECT_THAT(body, HasSubstr(R"("level":"warning")"));
  EXPECT_THAT(body, HasSubstr(R"("message":"catalogue loaded")"));
  EXPECT_THAT(body, HasSubstr(R"("release":"9.8.7")"));
}

TEST(WinCrashReport, StackNamesTheModuleOfEachFrame) {
  std::vector<std::string> symbols;
  std::vector<std::uintptr_t> addresses;
  // capture_stack fills two parallel lists: a symbol text for each frame address.
  crash::capture_stack(symbols, addresses);
  ASSERT_FALSE(addresses.empty());
  ASSERT_EQ(symbols.size(), addresses.size());
  // The innermost frame is in this program.
  // (GoogleTest's regular expressions on Windows have no brackets.)
  EXPECT_THAT(symbols.front(), ::testing::MatchesRegex(R"(.*\\test_logging\.exe\(\+0x\w+\) .0x\w+.)"));
}

// Each check that fails exits the child with its own code, from 10 to 13, so the failing step
// shows in the exit code where the expectation wants 0.
TEST(WinInstallLogging, StartLineAndEventsLandInTheDayFileUnderLocalAppData) {
  // In a process of its own: the pipeline is installed once per process.
  EXPECT_EXIT(
      {
        crash::CrashGuard no_reports;
        auto guard = install_logging(no_reports);
        if (!guard) std::exit(10);
        const auto dir = logs_dir();
        if (!dir || *dir != *platform::local_app_data() / "BrindlecotHub" / "logs") std::exit(11);
        warn(TARGET_HUB, "disk nearly full: {}", "Ünïcødé");
        guard.reset();  // flushes the file log
        const std::string text = test::read_file(*dir / daily_file_name(system_clock::now()));
        const std::string start = std::string(" INFO BrindlecotHub: Brindlecot Hub ") +
                                  std::string(HUB_RELEASE) + " starting; logs at " + test::utf8(*dir) + "\n";
        if (text.find(start) == std::string::npos) std::exit(12);
        if (text.find("  WARN BrindlecotHub: disk nearly full: Ünïcødé\n") == std::string::npos)
          std::exit(13);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The death message must name this source file and a line number before the message text.
TEST(WinFatal, WritesSourceLocationAndMessageThenFailsFast) {
  EXPECT_DEATH(fatal("built-in invariant broken"), R"(logging_test\.cpp:\d+: built-in invariant broken)");
}

}  // namespace
}  // namespace hub::log
