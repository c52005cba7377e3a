// Replacing a file while another process has it open without sharing its deletion (a virus scanner or
// the search indexer looking at a file just written, a reader of the state file): Windows refuses the
// replace (error 5 or 32) for as long as the file is held, and the Hub's replaces wait for a moment.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "announcements/replace_file.h"
#include "core/result.h"
#include "log_bundle/zip_writer.h"
#include "platform/listing.h"
#include "win_test_support.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Holds the file open for reading, sharing reading and writing but not deletion, for `hold` from its
// start, in a thread of its own.
class Holder {
 public:
  Holder(const fs::path& file, std::chrono::milliseconds hold) {
    std::promise<bool> opened;
    auto opened_future = opened.get_future();
    thread_ = std::thread([this, file, hold, opened = std::move(opened)]() mutable {
      const HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      opened.set_value(h != INVALID_HANDLE_VALUE);
      if (h == INVALID_HANDLE_VALUE) return;
      std::this_thread::sleep_for(hold);
      released_ = Clock::now();
      ::CloseHandle(h);
    });
    opened_ = opened_future.get();
  }
  ~Holder() {
    if (thread_.joinable()) thread_.join();
  }
  bool opened() const { return opened_; }
  // When it let go of the file (once it has).
  Clock::time_point released() {
    if (thread_.joinable()) thread_.join();
    return released_;
  }

 private:
  std::thread thread_;
  bool opened_ = false;
  Clock::time_point released_{};
};

struct Replace {
  const char* name;
  // Replaces `target` with a file holding `text`; the error text when it could not.
  std::function<Result<void>(const fs::path& dir, const fs::path& target, const std::string& text)> replace;
};

const Replace REPLACES[] = {
    {"rename_entry",
     [](const fs::path& dir, const fs::path& target, const std::string& text) -> Result<void> {
       const fs::path source = dir / "new.txt";
       std::ofstream(source, std::ios::binary) << text;
       return platform::rename_entry(source, target);
     }},
    {"log zip",
     [](const fs::path& dir, const fs::path& target, const std::string& text) -> Result<void> {
       const fs::path staging = dir / "BrindlecotHub-Logs";
       fs::create_directories(staging);
       std::ofstream(staging / "summary.txt", std::ios::binary) << text;
       return log_bundle::zip_folder(staging, target);
     }},
    {"announcements state",
     [](const fs::path&, const fs::path& target, const std::string& text) -> Result<void> {
       if (!announcements::replace_file_contents(target, text)) return make_error("not replaced");
       return Ok{};
     }},
};

TEST(ReplaceHeldOpen, WaitsUntilTheOtherProcessLetsGoOfTheFile) {
  for (const Replace& r : REPLACES) {
    SCOPED_TRACE(r.name);
    TempDir dir("hub-replace-");
    const fs::path target = dir.path() / "target";
    std::ofstream(target, std::ios::binary) << "old";
    Holder holder(target, 400ms);
    ASSERT_TRUE(holder.opened());
    const Result<void> replaced = r.replace(dir.path(), target, "new");
    const auto done = Clock::now();
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_GE(done, holder.released());
    EXPECT_NE(read_file(target), "old");
  }
}

TEST(ReplaceHeldOpen, AFileHeldPastTheLimitIsNotReplacedAndTheReasonIsTheSystems) {
  TempDir dir("hub-replace-");
  const fs::path target = dir.path() / "target";
  std::ofstream(target, std::ios::binary) << "old";
  Holder holder(target, platform::RENAME_RETRY_LIMIT + 1500ms);
  ASSERT_TRUE(holder.opened());
  const auto start = Clock::now();
  const Result<void> replaced = REPLACES[0].replace(dir.path(), target, "new");
  const auto took = Clock::now() - start;
  ASSERT_FALSE(replaced.ok());
  EXPECT_TRUE(replaced.error().find("(error 5)") != std::string::npos ||
              replaced.error().find("(error 32)") != std::string::npos)
      << replaced.error();
  EXPECT_GE(took, platform::RENAME_RETRY_LIMIT);
  EXPECT_LT(took, platform::RENAME_RETRY_LIMIT + 1000ms);
  EXPECT_EQ(read_file(target), "old");
}

TEST(ReplaceHeldOpen, AFolderOfTheNameIsRefusedAtOnce) {
  TempDir dir("hub-replace-");
  const fs::path target = dir.path() / "target";
  fs::create_directories(target);
  const auto start = Clock::now();
  const Result<void> replaced = REPLACES[0].replace(dir.path(), target, "new");
  EXPECT_FALSE(replaced.ok());
  EXPECT_LT(Clock::now() - start, 500ms);
}

}  // namespace
}  // namespace hub::test
