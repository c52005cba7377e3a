// Installer starts on Windows. Wine runs every program fully elevated, so it never answers
// ERROR_ELEVATION_REQUIRED and "runas" starts the program without a prompt: the prompt and its
// declined case are the installer flow's tests with a fake launcher.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/command_line.h"
#include "platform/installer_launch.h"
#include "win_test_support.h"

namespace hub::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The system launcher starts the argv_echo helper with three words, one holding a blank. The
// helper's report is then read a line at a time to see what the program received.
TEST(InstallerLaunch, StartsWithEachWordAsOneArgument) {
  TempDir tmp("hub-installer-");
  const fs::path report = tmp.path() / "report";
  InstallerLauncher& launcher = system_installer_launcher();
  auto started =
      launcher.start(test::helper("argv_echo"), {test::utf8(report), "/VERYSILENT", "/DIR=C:\\A B"});
  ASSERT_EQ(started.kind, InstallerStart::Kind::Started) << started.error;
  ASSERT_TRUE(started.child);
  // Waiting here also makes sure the helper has finished writing its report before the report is
  // read.
  auto status = wait_for_exit(*started.child);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->code, 0);
  std::istringstream in(test::read_file(report));
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> argv = {test::utf8(test::helper("argv_echo")), test::utf8(report),
                                         "/VERYSILENT", "/DIR=C:\\A B"};
  // The first report line, unhexed, must equal windows_command_line of the helper's path followed
  // by the same three words, so the launcher quotes exactly as that function does.
  EXPECT_EQ(test::unhex(line), windows_command_line(argv));
  std::getline(in, line);
  EXPECT_EQ(line, "shell 4");
  std::getline(in, line);
  // Three lines are skipped so that the next one read is the sixth. That line must unhex to the
  // word with the blank, which shows the word arrived as one piece.
  std::getline(in, line);
  std::getline(in, line);
  std::getline(in, line);
  EXPECT_EQ(test::unhex(line), "/DIR=C:\\A B");
}

TEST(InstallerLaunch, ExitCodesAndFailures) {
  InstallerLauncher& launcher = system_installer_launcher();
  // 3010 is passed as a word and must come back unchanged as the exit code through wait_for_exit.
  auto started = launcher.start(test::helper("exit_with"), {"3010"});
  ASSERT_EQ(started.kind, InstallerStart::Kind::Started);
  EXPECT_EQ(wait_for_exit(*started.child).value().code, 3010);

  TempDir tmp("hub-installer-");
  auto missing = launcher.start(tmp.path() / "setup.exe", {});
  EXPECT_EQ(missing.kind, InstallerStart::Kind::Failed);
  // The failure text carries the system error number, and a failed start hands back no child.
  EXPECT_NE(missing.error.find("(error 2)"), std::string::npos) << missing.error;
  EXPECT_FALSE(missing.child);
}

TEST(InstallerLaunch, ElevatedRunWaitsAndGivesTheExitCode) {
  InstallerLauncher& launcher = system_installer_launcher();
  // 0xC0000005 is above the largest signed 32-bit value, so this case checks that the whole
  // unsigned range comes back unchanged.
  for (const auto& [text, code] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"0", 0}, {"3010", 3010}, {"0xC0000005", 0xC0000005u}}) {
    auto run = launcher.run_elevated(test::helper("exit_with"), text);
    ASSERT_EQ(run.kind, ElevatedLaunch::Kind::Finished) << run.error;
    EXPECT_EQ(run.exit_code, code) << text;
  }
}

TEST(InstallerLaunch, ElevatedRunPassesTheArgumentTextUnchanged) {
  TempDir tmp("hub-installer-");
  const fs::path report = tmp.path() / "report";
  // run_elevated takes one text rather than a list of words, so the quotes and the doubled blank
  // before /NORESTART must reach the program untouched.
  const std::string text = "\"" + test::utf8(report) + "\" /VERYSILENT  /NORESTART";
  auto run = system_installer_launcher().run_elevated(test::helper("argv_echo"), text);
  ASSERT_EQ(run.kind, ElevatedLaunch::Kind::Finished) << run.error;
  EXPECT_EQ(run.exit_code, 0u);
  std::istringstream in(test::read_file(report));
  std::string line;
  std::getline(in, line);
  // The report's first line, unhexed, is the whole command line the program received.
  const std::string raw = test::unhex(line);
  // The installer gets the text as written, after its own name.
  EXPECT_EQ(raw.substr(raw.size() - text.size()), text) << raw;
  std::getline(in, line);
  EXPECT_EQ(line, "shell 4");
}

TEST(InstallerLaunch, ElevatedRunOfAMissingFileFails) {
  TempDir tmp("hub-installer-");
  auto run = system_installer_launcher().run_elevated(tmp.path() / "setup.exe", "/S");
  EXPECT_EQ(run.kind, ElevatedLaunch::Kind::Failed);
  EXPECT_FALSE(run.error.empty());
  // A failed start yields no exit code, so the field tests as false.
  EXPECT_FALSE(run.exit_code);
}

}  // namespace
}  // namespace hub::platform
