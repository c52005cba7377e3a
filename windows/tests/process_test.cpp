// Child processes on Windows: command lines that arrive as the same words, 32-bit exit codes, waiting
// with and without blocking, no handle passed on but the standard ones.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "platform/command_line.h"
#include "platform/process.h"
#include "win_test_support.h"

namespace hub::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// What argv_echo reported about its own start: the raw command line, the words as
// CommandLineToArgvW splits it, and the words in the C runtime's argv.
struct Echo {
  std::string raw;
  std::vector<std::string> shell;  // CommandLineToArgvW
  std::vector<std::string> crt;    // the C runtime's argv
};

// Parses the report: the first line is the raw command line in hex; then, for the shell list and
// then the crt list, a header line whose text after the first space is the word count, followed by
// that many hex lines. For example, a header ending in " 3" makes n = 3, and the next three lines
// are unhexed into words.
Echo read_echo(const fs::path& report) {
  std::istringstream in(test::read_file(report));
  Echo e;
  std::string line;
  std::getline(in, line);
  e.raw = test::unhex(line);
  // The shell words come before the crt words in the report, so this order has to stay as it is.
  for (auto* words : {&e.shell, &e.crt}) {
    std::getline(in, line);
    const int n = std::stoi(line.substr(line.find(' ') + 1));
    for (int i = 0; i < n; ++i) {
      std::getline(in, line);
      words->push_back(test::unhex(line));
    }
  }
  return e;
}

// Each run writes its own report in one temporary folder, so a test that runs the child twice
// never reads the previous run's report.
class ArgvEcho : public ::testing::Test {
 protected:
  // Runs the echo program with the arguments (after the report file) and returns what it saw.
  Echo run(const fs::path& program, const std::vector<std::string>& args, SpawnOptions options = {}) {
    // The counter is raised before use, so the first report is "report-1", the second "report-2",
    // and so on.
    const fs::path report = tmp.path() / ("report-" + std::to_string(++runs));
    // The report path is the child's argv[1], so the caller's arguments begin at index 2 of what
    // the child sees.
    std::vector<std::string> argv = {test::utf8(program), test::utf8(report)};
    argv.insert(argv.end(), args.begin(), args.end());
    auto status = run_and_wait(argv, options);
    // A failed spawn or a nonzero exit is only recorded as a failure, so the report is still read
    // and compared.
    EXPECT_TRUE(status.ok()) << status.error();
    if (status.ok()) {
      EXPECT_TRUE(status->success()) << describe(*status);
    }
    return read_echo(report);
  }

  TempDir tmp{"hub-argv-"};
  int runs = 0;
};

// Each string trips a different quoting rule: empty words, embedded quotes, backslashes before a
// quote or at the end, tabs and newlines, shell characters and non-ASCII UTF-8. Both parsers must
// give back every one unchanged.
TEST_F(ArgvEcho, EveryArgumentArrivesAsOneWordUnchanged) {
  const std::vector<std::string> args = {"plain",
                                         "",
                                         "two words",
                                         "tab\there",
                                         "line\nfeed",
                                         "\"",
                                         "say \"hi\"",
                                         "back\\slash",
                                         "trailing\\",
                                         "with space\\",
                                         "\\\\server\\share\\",
                                         "a\\\"b",
                                         "\\\"",
                                         "\"\"",
                                         "%PATH%",
                                         "^&|<>",
                                         "/VERYSILENT",
                                         "Prüfung",
                                         "名前 ファイル",
                                         "emoji \xF0\x9F\x98\x80",
                                         " leading and trailing ",
                                         "a\\\\\"\\\\"};
  const Echo e = run(test::helper("argv_echo"), args);
  // The expected count is the arguments plus the program and the report path.
  ASSERT_EQ(e.shell.size(), args.size() + 2) << e.raw;
  ASSERT_EQ(e.crt.size(), args.size() + 2) << e.raw;
  for (std::size_t i = 0; i < args.size(); ++i) {
    EXPECT_EQ(e.shell[i + 2], args[i]) << i << ": " << e.raw;
    EXPECT_EQ(e.crt[i + 2], args[i]) << i << ": " << e.raw;
  }
  // The child got exactly the line the quoting wrote.
  std::vector<std::string> argv = {test::utf8(test::helper("argv_echo")), e.shell[1]};
  argv.insert(argv.end(), args.begin(), args.end());
  EXPECT_EQ(e.raw, windows_command_line(argv));
}

// The copy's folder and file name both contain blanks. Word 0 must come back as the whole path,
// with the search on and with it off.
TEST_F(ArgvEcho, AProgramPathWithBlanksIsOneWord) {
  const fs::path dir = tmp.path() / "folder with blanks";
  fs::create_directories(dir);
  const fs::path copy = dir / "argv echo.exe";
  fs::copy_file(test::helper("argv_echo"), copy);
  for (bool search : {true, false}) {
    SpawnOptions options;
    options.search_path = search;
    const Echo e = run(copy, {"x y"}, options);
    ASSERT_EQ(e.shell.size(), 3u) << e.raw;
    EXPECT_EQ(e.shell[0], test::utf8(copy));
    EXPECT_EQ(e.crt[0], test::utf8(copy));
    EXPECT_EQ(e.shell[2], "x y");
  }
}

// Exit codes come back as a signed int holding all 32 bits: 0x80000000 and above turn negative, so
// 0xFFFFFFFF gives -1.
TEST(Spawn, ExitCodesKeepAll32Bits) {
  struct Case {
    const char* arg;
    int code;
  };
  const std::vector<Case> cases = {{"0", 0},
                                   {"1", 1},
                                   {"3010", 3010},
                                   {"259", 259},
                                   {"0x7FFFFFFF", 0x7FFFFFFF},
                                   {"0x80000000", static_cast<int>(0x80000000u)},
                                   {"0xC0000005", static_cast<int>(0xC0000005u)},
                                   {"0xFFFFFFFF", -1}};
  for (const Case& c : cases) {
    auto status = run_and_wait({test::utf8(test::helper("exit_with")), c.arg});
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_TRUE(status->exited) << c.arg;
    EXPECT_EQ(status->code, c.code) << c.arg;
    // success() must hold exactly when the code is 0, negative codes included.
    EXPECT_EQ(status->success(), c.code == 0) << c.arg;
  }
  auto access_violation = run_and_wait({test::utf8(test::helper("exit_with")), "0xC0000005"});
  // describe writes the signed decimal: 0xC0000005 is 3221225477, and 3221225477 − 4294967296 =
  // −1073741819.
  EXPECT_EQ(describe(*access_violation), "exited with code -1073741819");
}

// Both children are awaited on one io_context, and both must finish inside a single io.run().
// Which one finishes first is not fixed, so the codes are sorted before comparing. 0xC0000409 is
// negative, so it sorts first.
TEST(Spawn, WaitsWithoutBlockingTheExecutor) {
  asio::io_context io;
  std::vector<int> codes;
  for (const char* code : {"7", "0xC0000409"}) {
    auto child = spawn_process({test::utf8(test::helper("exit_with")), code});
    ASSERT_TRUE(child.ok()) << child.error();
    asio::co_spawn(
        io,
        [&codes, c = *child]() -> asio::awaitable<void> {
          auto status = co_await async_wait_for_exit(c);
          // 12345 marks a failed wait.
          codes.push_back(status.ok() ? status->code : 12345);
        },
        asio::detached);
  }
  io.run();
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{static_cast<int>(0xC0000409u), 7}));
}

// Once reap_in_background has taken the child, a later wait_for_exit must fail instead of blocking
// or giving a second status.
TEST(Spawn, ReapingAndWaitingTakeTheChildOnce) {
  auto child = spawn_process({test::utf8(test::helper("exit_with")), "4"});
  ASSERT_TRUE(child.ok());
  reap_in_background(*child);
  // Nothing is left to wait for.
  EXPECT_FALSE(wait_for_exit(*child).ok());
}

// The error text must carry the system's numeric reason in the form "(error N)".
TEST(Spawn, FailsWithTheSystemsReason) {
  auto missing = spawn_process({"hub-no-such-program-xyz"});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("(error 2)"), std::string::npos) << missing.error();

  // Without the search a bare name is a file in the working folder, and ".exe" is not added.
  SpawnOptions direct;
  direct.search_path = false;
  EXPECT_FALSE(spawn_process({"cmd"}, direct).ok());
  // With the default search, the same bare "cmd" is found and its exit code 5 comes back.
  EXPECT_TRUE(run_and_wait({"cmd", "/c", "exit 5"}).value().code == 5);

  // An empty argv, an argument containing a NUL, and a program name containing a quote are all
  // refused.
  EXPECT_FALSE(spawn_process({}).ok());
  EXPECT_FALSE(spawn_process({"cmd", std::string("a\0b", 3)}).ok());
  EXPECT_FALSE(spawn_process({"a\"b"}).ok());
  // A file that is not a program.
  TempDir tmp("hub-spawn-");
  const fs::path text = tmp.path() / "notes.exe";
  // The file has a program's extension but holds text, so starting it fails with the system's
  // error code.
  std::ofstream(text) << "not a program";
  auto bad = spawn_process({test::utf8(text)}, direct);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("(error "), std::string::npos) << bad.error();
}

TEST(Spawn, AChildHoldsNoneOfItsParentsHandlesButTheStandardOnes) {
  TempDir tmp("hub-spawn-");
  // Handles that some part of the process left inheritable: two open files.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  std::vector<HANDLE> files;
  std::vector<std::string> argv = {test::utf8(test::helper("handle_probe")), ""};
  for (const wchar_t* name : {L"left-open-1", L"left-open-2"}) {
    HANDLE h = ::CreateFileW((tmp.path() / name).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    files.push_back(h);
    std::ostringstream value;
    value << std::hex << reinterpret_cast<std::uintptr_t>(h);
    argv.push_back(value.str());
  }
  const fs::path spawned = tmp.path() / "spawned";
  argv[1] = test::utf8(spawned);
  auto status = run_and_wait(argv);

  // The same probe started with every inheritable handle passed on does see both files: the probe can
  // tell an inherited handle.
  const fs::path inherited = tmp.path() / "inherited";
  argv[1] = test::utf8(inherited);
  // This second start goes straight through CreateProcessW with bInheritHandles TRUE. If this
  // probe saw no files, the first check would prove nothing.
  std::wstring line = win32::widen(windows_command_line(argv).value());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // The probe is given up to 30 seconds; both of its handles are closed afterwards.
  if (started) {
    ::WaitForSingleObject(process.hProcess, 30000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  // The files are closed only after both children have started, so the handles stayed open and
  // inheritable through both starts.
  for (HANDLE h : files) ::CloseHandle(h);

  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(status->success()) << describe(*status);
  // Two lines, neither of them one of the files (a value may name the probe's own report).
  const std::string seen_by_spawned = test::read_file(spawned);
  EXPECT_EQ(std::count(seen_by_spawned.begin(), seen_by_spawned.end(), '\n'), 2) << seen_by_spawned;
  EXPECT_EQ(seen_by_spawned.find("left-open"), std::string::npos) << seen_by_spawned;
  // This is checked only after the spawned child's report, so that result is still reported if
  // CreateProcessW failed.
  ASSERT_TRUE(started);
  const std::string seen_by_inheritor = test::read_file(inherited);
  EXPECT_NE(seen_by_inheritor.find("left-open-1"), std::string::npos) << seen_by_inheritor;
  EXPECT_NE(seen_by_inheritor.find("left-open-2"), std::string::npos) << seen_by_inheritor;
}

}  // namespace
}  // namespace hub::platform
