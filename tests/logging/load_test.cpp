// Many threads logging at once into the file queue: lines are dropped (and counted) rather than waited
// for, and the file holds every line that was not dropped, each thread's lines in the order it wrote
// them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logging/daily_file.h"
#include "logging/file_queue.h"
#include "logging/pipeline.h"
#include "support/temp_env.h"

namespace hub::log {
namespace {

constexpr int THREADS = 8;
constexpr int LINES_PER_THREAD = 25'000;
constexpr std::uint64_t ALL_LINES = std::uint64_t{THREADS} * LINES_PER_THREAD;

// Runs body(thread, i) for every line of every thread, all threads starting together. (The start is a
// condition variable, not std::barrier: where the C++ library has no futex, as with mingw-w64's GCC 12,
// its atomic waits can miss a wake-up, and a barrier then waits for ever.)
template <class Body>
void log_from_threads(Body body) {
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      {
        std::unique_lock lock(mutex);
        if (++waiting == THREADS) arrived.notify_all();
        arrived.wait(lock, [&] { return waiting == THREADS; });
      }
      for (int i = 0; i < LINES_PER_THREAD; ++i) body(t, i);
    });
  }
  for (auto& th : threads) th.join();
}

// Reads every "t<thread> <i>" message of the log files in dir (the text after before_message on each
// line, or the whole line when before_message is empty), checking that each thread's lines come in the order
// it wrote them. Returns the count.
std::uint64_t check_written_lines(const std::filesystem::path& dir, std::string_view before_message) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());  // daily files sort by date
  std::vector<int> last(THREADS, -1);
  std::uint64_t written = 0;
  for (const auto& path : files) {
    std::ifstream in(path);
    for (std::string whole; std::getline(in, whole);) {
      const auto at = before_message.empty() ? 0 : whole.find(before_message);
      EXPECT_NE(at, std::string::npos) << whole;
      if (at == std::string::npos) return written;
      const std::string_view line = std::string_view(whole).substr(at + before_message.size());
      EXPECT_TRUE(line.size() >= 3 && line[0] == 't') << whole;
      const auto space = line.find(' ');
      int t = -1, i = -1;
      std::from_chars(line.data() + 1, line.data() + space, t);
      std::from_chars(line.data() + space + 1, line.data() + line.size(), i);
      EXPECT_TRUE(t >= 0 && t < THREADS) << whole;
      if (t < 0 || t >= THREADS) return written;
      EXPECT_GT(i, last[t]) << "out of order: " << whole;
      last[t] = i;
      ++written;
    }
  }
  return written;
}

struct Case {
  const char* what;
  std::size_t capacity;
};

TEST(FileQueueLoad, EveryLineIsWrittenOrCountedAndEachThreadKeepsItsOrder) {
  // A queue large enough for everything, and one so small that most lines are dropped.
  for (const Case& c : {Case{"room for all", 256'000}, Case{"tiny queue", 64}}) {
    SCOPED_TRACE(c.what);
    test::TempDir dir("hub-log-load-");
    FileQueue queue(DailyFileWriter(dir.path()), c.capacity);
    ASSERT_TRUE(queue.start().ok());

    std::vector<std::uint64_t> refused(THREADS, 0);
    log_from_threads([&](int t, int i) {
      if (!queue.push("t" + std::to_string(t) + " " + std::to_string(i) + "\n")) ++refused[t];
    });
    ASSERT_TRUE(queue.shutdown(std::chrono::milliseconds(1000), std::chrono::milliseconds(30000)));

    std::uint64_t refused_total = 0;
    for (auto r : refused) refused_total += r;
    EXPECT_EQ(queue.dropped(), refused_total);

    const std::uint64_t written = check_written_lines(dir.path(), "");
    EXPECT_EQ(written + queue.dropped(), ALL_LINES);
    if (c.capacity >= ALL_LINES) {
      EXPECT_EQ(queue.dropped(), 0u);
    }
  }
}

// The same burst through the whole pipeline (formatted lines, the file queue of its usual size): the
// lines missing from the file are exactly the ones counted as dropped.
TEST(FileQueueLoad, ABurstThroughThePipelineLosesOnlyTheLinesItCounts) {
  test::TempDir dir("hub-log-load-");
  DailyFileWriter writer(dir.path());
  ASSERT_TRUE(writer.open());
  auto file = std::make_shared<FileQueue>(std::move(writer));
  ASSERT_TRUE(file->start().ok());
  Pipeline pipeline(*Filter::parse("info"), nullptr, file, nullptr);

  log_from_threads(
      [&](int t, int i) { pipeline.emit(Level::Info, TARGET_MANIFEST, fmt::format("t{} {}", t, i)); });
  ASSERT_TRUE(file->shutdown(std::chrono::milliseconds(1000), std::chrono::milliseconds(30000)));

  const std::string before = " INFO " + std::string(TARGET_MANIFEST) + ": ";
  const std::uint64_t written = check_written_lines(dir.path(), before);
  EXPECT_EQ(ALL_LINES - written, file->dropped());
}

}  // namespace
}  // namespace hub::log
