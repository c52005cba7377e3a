// Many threads logging at once into the file queue: lines are dropped (and counted) rather than waited
// for, and the file holds every line that was not dropped, each thread's lines in the order it wrote
// them.
#include <gtest/gtest.h>

#include <barrier>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/daily_file.h"
#include "logging/file_queue.h"
#include "support/temp_env.h"

namespace hub::log {
namespace {

constexpr int THREADS = 8;
constexpr int LINES_PER_THREAD = 25'000;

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
    std::barrier start(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int i = 0; i < LINES_PER_THREAD; ++i) {
          if (!queue.push("t" + std::to_string(t) + " " + std::to_string(i) + "\n")) ++refused[t];
        }
      });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(queue.shutdown(std::chrono::milliseconds(1000), std::chrono::milliseconds(30000)));

    std::uint64_t refused_total = 0;
    for (auto r : refused) refused_total += r;
    EXPECT_EQ(queue.dropped(), refused_total);

    std::vector<int> last(THREADS, -1);
    std::uint64_t written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        ASSERT_GE(line.size(), 4u);
        ASSERT_EQ(line[0], 't') << line;
        const auto space = line.find(' ');
        int t = -1, i = -1;
        std::from_chars(line.data() + 1, line.data() + space, t);
        std::from_chars(line.data() + space + 1, line.data() + line.size(), i);
        ASSERT_TRUE(t >= 0 && t < THREADS) << line;
        EXPECT_GT(i, last[t]) << "out of order: " << line;
        last[t] = i;
        ++written;
      }
    }
    EXPECT_EQ(written + queue.dropped(), std::uint64_t{THREADS} * LINES_PER_THREAD);
    if (c.capacity >= std::size_t{THREADS} * LINES_PER_THREAD) EXPECT_EQ(queue.dropped(), 0u);
  }
}

}  // namespace
}  // namespace hub::log
