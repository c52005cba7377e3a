// install_logging changes the whole process, so every case runs in a child process of its own.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/hub_info.h"
#include "logging/daily_file.h"
#include "logging/pipeline.h"
#include "support/temp_env.h"

namespace hub::log {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::ScopedEnv;
using test::TempDir;

// Runs in the child: reports the first failed check on stderr and exits 1, else exits 0.
[[noreturn]] void finish(const std::string& failure) {
  // Writes and flushes stderr by hand because _exit skips stdio flushing, so the message would
  // otherwise be lost.
  if (!failure.empty()) {
    std::fprintf(stderr, "CHECK FAILED: %s\n", failure.c_str());
    std::fflush(stderr);
    _exit(1);
  }
  // _exit keeps the child from running static destructors and exit handlers before it reports its
  // result.
  _exit(0);
}

// Installs logging as the program does, with the logs under the given data home, then returns the
// first failed check as text, or an empty string on success.
std::string full_set_up(const fs::path& data_home) {
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  // Warn for everything and debug for the hub's own targets; NO_COLOR keeps the console plain.
  setenv(std::string(FILTER_ENV).c_str(), "warn,BrindlecotHub=debug", 1);
  setenv("NO_COLOR", "1", 1);
  crash::CrashGuard crash;
  // Returns a writer guard only when a file log was set up.
  auto guard = install_logging(crash);
  if (!guard) return "no writer guard";
  const fs::path dir = data_home / "BrindlecotHub" / "logs";
  // logs_dir must name the application's folder under XDG_DATA_HOME.
  if (logs_dir() != dir) return "logs_dir() is " + (logs_dir() ? logs_dir()->string() : "none");
  // The braces are filled from the arguments, giving "catalogue has 7 apps".
  info(TARGET_MANIFEST, "catalogue has {} apps", 7);
  debug(TARGET_HUB, "own debug line");
  trace(TARGET_HUB, "own trace line");
  info("libcurl", "library info line");
  warn("libcurl", "library warn line");
  // Dropping the guard flushes the queued lines to the file before it is read.
  guard.reset();  // flush
  const std::string text = read_file(dir / daily_file_name(std::chrono::system_clock::now()));
  const std::string start = " INFO BrindlecotHub: Brindlecot Hub " + std::string(HUB_RELEASE) +
                            " starting; logs at " + dir.string() + "\n";
  const auto first_end = text.find('\n');
  // Skips the timestamp and its separator: 10 date characters, T, 8 time characters, a dot, 6
  // digits and Z make 27, and one space makes 28, so the comparison starts at the right-aligned
  // level.
  if (first_end == std::string::npos || text.substr(28, first_end + 1 - 28) != start) {
    return "first line is not the start line: " + text;
  }
  // The manifest child passes at info and the hub at debug under the hub directive, while the
  // library passes at warn.
  for (const char* want : {" INFO BrindlecotHub::manifest: catalogue has 7 apps\n",
                           "DEBUG BrindlecotHub: own debug line\n", " WARN libcurl: library warn line\n"}) {
    if (text.find(want) == std::string::npos) return std::string("missing: ") + want + " in " + text;
  }
  // Trace is below the hub's debug and info is below the library's warn, and no escape byte may
  // reach the file.
  for (const char* unwanted : {"own trace line", "library info line", "\x1b"}) {
    if (text.find(unwanted) != std::string::npos) return std::string("unexpected: ") + unwanted;
  }
  return "";
}

TEST(InstallLogging, WritesStartLineAndFilteredEventsToTheDayFile) {
  TempDir home("hub-install-test-");
  EXPECT_EXIT(finish(full_set_up(home.path())), ::testing::ExitedWithCode(0), "");
}

TEST(InstallLogging, SecondRunOfTheSameDayContinuesTheFile) {
  TempDir home("hub-install-test-");
  EXPECT_EXIT(finish(full_set_up(home.path())), ::testing::ExitedWithCode(0), "");
  // A second process installs logging again into the same folder on the same day.
  EXPECT_EXIT(
      {
        std::string failure = full_set_up(home.path());
        if (failure.find("first line is not the start line") != std::string::npos) failure.clear();
        const std::string text =
            read_file(home.path() / "BrindlecotHub/logs" / daily_file_name(std::chrono::system_clock::now()));
        std::size_t starts = 0;
        for (auto at = text.find("starting; logs at"); at != std::string::npos;
             at = text.find("starting; logs at", at + 1)) {
          // Each run writes one start line, so two runs must leave exactly two.
          ++starts;
        }
        if (failure.empty() && starts != 2) failure = "expected two start lines in " + text;
        finish(failure);
      },
      ::testing::ExitedWithCode(0), "");
}

// install_logging must go on with only the console when no file log can be made: no guard, no
// logs_dir, and logging calls still return.
std::string without_file_log(const fs::path& data_home) {
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  // With the filter variable unset, the default filter applies.
  unsetenv(std::string(FILTER_ENV).c_str());
  crash::CrashGuard crash;
  auto guard = install_logging(crash);
  if (guard) return "a writer guard without a file log";
  if (logs_dir()) return "logs_dir() set without a file log";
  info(TARGET_HUB, "still logging to the console");
  return "";
}

TEST(InstallLogging, GoesOnWithoutFileWhenTheLogsFolderCantBeMade) {
  TempDir home("hub-install-test-");
  { std::ofstream(home.path() / "BrindlecotHub") << "a file where the folder should be"; }
  EXPECT_EXIT(finish(without_file_log(home.path())), ::testing::ExitedWithCode(0), "");
}

TEST(InstallLogging, GoesOnWithoutFileWhenTheDayFileCantBeOpened) {
  TempDir home("hub-install-test-");
  const fs::path dir = home.path() / "BrindlecotHub" / "logs";
  fs::create_directories(dir);
  // A folder with the day file's name makes opening that file fail even though the logs folder
  // exists.
  fs::create_directory(dir / daily_file_name(std::chrono::system_clock::now()));
  EXPECT_EXIT(finish(without_file_log(home.path())), ::testing::ExitedWithCode(0), "");
  // No start line anywhere.
  for (const auto& e : fs::recursive_directory_iterator(home.path())) {
    if (e.is_regular_file()) {
      EXPECT_EQ(read_file(e.path()).find("starting"), std::string::npos);
    }
  }
}

// The console as installed: standard output, styled unless NO_COLOR holds a non-empty value.
std::string console_colour_check(const fs::path& data_home, std::optional<std::string> no_color,
                                 bool want_colour) {
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  unsetenv(std::string(FILTER_ENV).c_str());
  // Sets NO_COLOR, or unsets it for nullopt, for this scope only.
  const ScopedEnv no_color_env("NO_COLOR", no_color);
  int fds[2];
  // Redirects standard output into the pipe so the console line can be read back.
  if (pipe(fds) != 0 || dup2(fds[1], STDOUT_FILENO) < 0) return "no pipe";
  crash::CrashGuard crash;
  auto guard = install_logging(crash);
  info(TARGET_HUB, "console check");
  // Closing both write ends lets the read loop below stop at end of file; the line is small enough
  // to wait in the pipe buffer until then.
  close(STDOUT_FILENO);
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  if (out.find("console check") == std::string::npos) return "no console line: " + out;
  const bool coloured = out.find('\x1b') != std::string::npos;
  if (coloured != want_colour) return std::string("colour ") + (coloured ? "on" : "off") + ": " + out;
  return "";
}

TEST(InstallLogging, ConsoleColourFollowsNoColor) {
  struct Case {
    std::optional<std::string> no_color;
    bool colour;
  };
  // Unset or empty keeps colour, while any non-empty value, whatever its text, turns it off.
  for (const auto& c : {Case{std::nullopt, true}, Case{"", true}, Case{"1", false}, Case{"yes", false}}) {
    // A new data home for each case, since each child installs logging afresh.
    TempDir home("hub-install-test-");
    EXPECT_EXIT(finish(console_colour_check(home.path(), c.no_color, c.colour)), ::testing::ExitedWithCode(0),
                "")
        << "NO_COLOR=" << c.no_color.value_or("<unset>");
  }
}

TEST(InstallLogging, SecondInstallationIsFatal) {
  TempDir home("hub-install-test-");
  // Only one installation per process is allowed, so the second call dies with this message.
  EXPECT_DEATH(
      {
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        crash::CrashGuard crash;
        auto first = install_logging(crash);
        auto second = install_logging(crash);
      },
      "failed to set global default subscriber");
}

TEST(Fatal, WritesSourceLocationAndMessageThenAborts) {
  // fatal prints the caller's source file and line with the message, then raises SIGABRT.
  EXPECT_EXIT(fatal("manifest table out of order"), ::testing::KilledBySignal(SIGABRT),
              "install_test\\.cpp:[0-9]+: manifest table out of order");
}

TEST(Logging, NothingPassesBeforeThePipelineIsInstalled) {
  // This process never installs a pipeline, because every install above happened in a child, so
  // even errors are disabled and the call simply returns.
  EXPECT_FALSE(enabled(Level::Error, TARGET_HUB));
  error(TARGET_HUB, "dropped quietly");
}

}  // namespace
}  // namespace hub::log
