// Explorer with a file selected, and the shell's default handler, on Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "log_sink.h"
#include "platform/platform.h"
#include "platform/win32.h"
#include "shell/shell_helpers.h"
#include "support/file_manager.h"
#include "win_test_support.h"

namespace hub {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The stand-in explorer.exe (the test prefix's C:\windows\explorer.exe) records its start in
// "<file>.explorer". Explorer is started by its full path, which is also the first word of its command
// line.
TEST(Reveal, StartsExplorerWithOneSelectArgumentAndDoesNotWait) {
  TempDir tmp("hub-reveal-");
  const fs::path dir = tmp.path() / "a folder, with blanks";
  fs::create_directories(dir);
  const std::wstring name = L"report " + std::to_wstring(::GetCurrentProcessId()) + L" é.zip";
  const fs::path file = dir / name;
  std::ofstream(file) << "zip";
  // Under Wine a name beyond ASCII exists only with a UTF-8 Linux locale; without it the stand-in could
  // not write its report either, and the wait below would only time out.
  ASSERT_TRUE(fs::exists(file)) << "cannot create " << test::utf8(file);
  // The stand-in waits for this event before it records anything, so a reveal that waited for
  // Explorer to end would not return before the event is set below.
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, (L"Local\\hub-reveal-" + name).c_str());
  ASSERT_NE(event, nullptr);
  const auto start = std::chrono::steady_clock::now();
  reveal_in_explorer(file);
  const auto took = std::chrono::steady_clock::now() - start;
  ::SetEvent(event);
  EXPECT_LT(took, std::chrono::seconds(5));

  const fs::path report = fs::path(file.wstring() + L".explorer");
  ASSERT_TRUE(test::wait_for_file(report));
  ::CloseHandle(event);
  const auto lines = lines_of(test::read_file(report));
  ASSERT_EQ(lines.size(), 3u);
  const std::string select = "/select," + test::utf8(file);
  const std::string explorer = test::utf8(fs::path(platform::win32::windows_directory()) / L"explorer.exe");
  EXPECT_EQ(lines[0], explorer + " \"" + select + "\"");  // quoted as a whole, "/select," included
  EXPECT_EQ(lines[1], explorer);
  EXPECT_EQ(lines[2], select);
}

TEST(Reveal, ARelativePathIsMadeAbsoluteAndAPlainPathIsNotQuoted) {
  TempDir tmp("hub-reveal-");
  const std::wstring name = L"plain-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
  std::ofstream(tmp.path() / name) << "x";
  const fs::path before = fs::current_path();
  fs::current_path(tmp.path());
  reveal_in_explorer(fs::path(name));
  fs::current_path(before);
  const fs::path report = tmp.path() / (name + L".explorer");
  ASSERT_TRUE(test::wait_for_file(report));
  const auto lines = lines_of(test::read_file(report));
  ASSERT_FALSE(lines.empty());
  const std::string abs = test::utf8(tmp.path() / name);
  if (abs.find(' ') == std::string::npos) {
    EXPECT_EQ(lines[0], test::utf8(fs::path(platform::win32::windows_directory()) / L"explorer.exe") +
                            " /select," + abs);
  }
  EXPECT_EQ(lines.back(), "/select," + abs);
}

// The file-manager stand-in's record (support/file_manager.h) of Explorers started at once: each one
// shown is a line of it, as the tests that count reveals expect.
TEST(Reveal, ExplorersStartedAtOnceEachRecordTheirFile) {
  TempDir tmp("hub-reveal-");
  test::FileManagerStandIn file_manager(tmp.path() / "file-manager");
  constexpr int kFiles = 24;
  for (int i = 0; i < kFiles; ++i) reveal_in_explorer(tmp.path() / ("file-" + std::to_string(i) + ".txt"));
  for (int i = 0; i < 1500 && file_manager.reveals() < kFiles; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(file_manager.reveals(), static_cast<std::size_t>(kFiles));
  for (int i = 0; i < kFiles; ++i)
    EXPECT_TRUE(file_manager.revealed(tmp.path() / ("file-" + std::to_string(i) + ".txt"))) << i;
}

TEST(DefaultHandler, ReportsAFileWithoutAHandlerAndAMissingFile) {
  TempDir tmp("hub-open-");
  const fs::path odd = tmp.path() / "data.hubnoassoc";
  std::ofstream(odd) << "x";
  auto no_handler = platform::open_with_default_handler(test::utf8(odd));
  ASSERT_FALSE(no_handler.ok());
  EXPECT_FALSE(no_handler.error().empty());

  auto missing = platform::open_with_default_handler(test::utf8(tmp.path() / "missing.exe"));
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().empty());
  EXPECT_FALSE(platform::open_with_default_handler("").ok());
}

TEST(DefaultHandler, StartsAProgram) {
  // The shell starts it and returns once it is started; exit_with without arguments ends at once.
  EXPECT_TRUE(platform::launch_program(test::helper("exit_with")).ok());
}

TEST(OpenProgram, LogsWhyAProgramCouldNotBeLaunched) {
  test::clear_logged_lines();
  TempDir tmp("hub-open-");
  const fs::path missing = tmp.path() / "Gone App.exe";
  open_program(missing);
  const auto lines = test::logged_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("ERROR BrindlecotHub: failed to launch " + test::utf8(missing) + ": ", 0), 0u)
      << lines[0];

  // A link that is not http(s) is dropped without a line.
  open_link("file:///C:/windows/win.ini");
  EXPECT_EQ(test::logged_lines().size(), 1u);
}

}  // namespace
}  // namespace hub
