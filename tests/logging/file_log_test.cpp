/*
 * Tests the daily log file and the queue that feeds it. DailyFileWriter names each file by the UTC
 * date its clock gives, appends to a file that already exists, and switches files on the first
 * line written after midnight; ManualClock lets a test set that time exactly. FileQueue takes
 * ownership of an opened writer and holds pushed lines up to a capacity, refusing and counting any
 * beyond it. It writes them out once started, and LogWriterGuard flushes it when destroyed. The
 * last case drives a whole Pipeline so that an accepted event reaches the file as a plain line.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/daily_file.h"
#include "logging/file_queue.h"
#include "logging/pipeline.h"
#include "support/linux_only.h"
#include "support/temp_env.h"

namespace hub::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

using test::read_file;
using test::TempDir;

// Splits a file into lines with the newline removed; a final newline yields no empty trailing
// entry, so a file of n complete lines gives n entries.
std::vector<std::string> read_lines(const fs::path& p) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(p));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A clock the test moves by hand.
struct ManualClock {
  // Shared so that every WallClock handed out reads times set later; atomic because the writer may
  // read it from another thread while the test sets it. Starts at tick 0, the epoch.
  std::shared_ptr<std::atomic<system_clock::rep>> now = std::make_shared<std::atomic<system_clock::rep>>(0);
  void set(system_clock::time_point t) { now->store(t.time_since_epoch().count()); }
  WallClock clock() const {
    auto n = now;
    // The lambda holds its own copy of the shared pointer, so the clock stays valid even if the
    // ManualClock is destroyed first.
    return [n] { return system_clock::time_point(system_clock::duration(n->load())); };
  }
};

// A fixed UTC day that all the date-based cases build from.
const sys_days kDay1 = sys_days{year{2026} / March / 7};

TEST(DailyFile, NameCarriesTheUtcDate) {
  // The name depends only on the UTC date: one minute before midnight still gives that day's name,
  // and month and day are zero-padded to two digits.
  EXPECT_EQ(daily_file_name(kDay1 + hours{23} + minutes{59}), "hub.log.2026-03-07");
  EXPECT_EQ(daily_file_name(sys_days{year{2026} / January / 2}), "hub.log.2026-01-02");
}

TEST(DailyFile, FirstLineAfterUtcMidnightStartsTheNextDaysFile) {
  TempDir dir("hub-log-test-");
  ManualClock clock;
  // One microsecond before midnight, so the first line must land in the first day's file.
  clock.set(kDay1 + hours{23} + minutes{59} + seconds{59} + microseconds{999999});
  DailyFileWriter w(dir.path(), clock.clock());
  ASSERT_TRUE(w.open());
  EXPECT_TRUE(w.write_line("before midnight\n"));
  // Exactly midnight of the next day; the next write_line, not this clock change, is what switches
  // files.
  clock.set(kDay1 + days{1});
  EXPECT_TRUE(w.write_line("after midnight\n"));
  EXPECT_TRUE(w.write_line("later\n"));
  EXPECT_EQ(w.current_path(), dir.path() / "hub.log.2026-03-08");
  // The earlier file keeps only the line written before midnight.
  EXPECT_EQ(read_file(dir.path() / "hub.log.2026-03-07"), "before midnight\n");
  EXPECT_EQ(read_file(dir.path() / "hub.log.2026-03-08"), "after midnight\nlater\n");
}

TEST(DailyFile, ContinuesAnExistingFileOfTheSameDay) {
  TempDir dir("hub-log-test-");
  ManualClock clock;
  clock.set(kDay1 + hours{8});
  { std::ofstream(dir.path() / "hub.log.2026-03-07", std::ios::binary) << "earlier run\n"; }
  DailyFileWriter w(dir.path(), clock.clock());
  ASSERT_TRUE(w.open());
  EXPECT_TRUE(w.write_line("this run\n"));
  EXPECT_EQ(read_file(dir.path() / "hub.log.2026-03-07"), "earlier run\nthis run\n");
}

TEST(DailyFile, OpenFailsWhenTheFileCantBeOpened) {
  TempDir dir("hub-log-test-");
  ManualClock clock;
  clock.set(kDay1);
  fs::create_directory(dir.path() / "hub.log.2026-03-07");  // a folder in the file's place
  DailyFileWriter w(dir.path(), clock.clock());
  // A failed open is reported as false.
  EXPECT_FALSE(w.open());
  // The writer does not create a missing parent folder, so open fails here too.
  DailyFileWriter missing(dir.path() / "no" / "such", clock.clock());
  EXPECT_FALSE(missing.open());
}

TEST(FileQueue, FullQueueDropsNewLinesAndCountsThem) {
  TempDir dir("hub-log-test-");
  DailyFileWriter w(dir.path());
  ASSERT_TRUE(w.open());
  const fs::path file = w.current_path();
  // Capacity of three lines.
  FileQueue q(std::move(w), 3);
  // Not started yet, so nothing drains the queue.
  EXPECT_TRUE(q.push("1\n"));
  EXPECT_TRUE(q.push("2\n"));
  EXPECT_TRUE(q.push("3\n"));
  // The fourth and fifth lines are refused rather than waited on, and each refusal adds one to
  // dropped().
  EXPECT_FALSE(q.push("4\n"));
  EXPECT_FALSE(q.push("5\n"));
  EXPECT_EQ(q.dropped(), 2u);
  // Starting drains the three held lines, and shutdown returns only after they are written.
  ASSERT_TRUE(q.start());
  EXPECT_TRUE(q.shutdown());
  EXPECT_EQ(read_file(file), "1\n2\n3\n");
  // Once shut down, pushes are refused and nothing more reaches the file.
  EXPECT_FALSE(q.push("after shut-down\n"));
  EXPECT_EQ(read_file(file), "1\n2\n3\n");
}

TEST(FileQueue, WritesEveryThreadsLinesWholeAndInOrder) {
  TempDir dir("hub-log-test-");
  DailyFileWriter w(dir.path());
  ASSERT_TRUE(w.open());
  const fs::path file = w.current_path();
  // Shared so that the guard below can take the same queue the threads push into.
  auto q = std::make_shared<FileQueue>(std::move(w));
  ASSERT_TRUE(q->start());
  constexpr int kThreads = 4, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each line names its thread and a per-thread counter, so order can be checked per thread
      // while threads interleave freely.
      for (int i = 0; i < kLines; ++i) q->push("t" + std::to_string(t) + " " + std::to_string(i) + "\n");
    });
  }
  for (auto& th : threads) th.join();
  { LogWriterGuard guard(q); }  // flushes everything queued
  const auto lines = read_lines(file);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::map<int, int> next;
  for (const auto& l : lines) {
    int t = -1, i = -1;
    // Every line must parse whole, so a torn or merged line fails here. next[t] starts at 0, so
    // thread 2's lines must read 0, 1, 2 and onward with no gap or repeat.
    ASSERT_EQ(std::sscanf(l.c_str(), "t%d %d", &t, &i), 2) << l;
    EXPECT_EQ(i, next[t]++) << l;
  }
  EXPECT_EQ(q->dropped(), 0u);
}

// Two processes (as two Hubs started the same day) append to one file; no line is torn or lost.
TEST(DailyFile, TwoProcessesAppendWholeLinesToOneFile) {
  TempDir dir("hub-log-test-");
  constexpr int kLines = 3000;
  // 300 bytes per line makes lines long enough that partial writes interleaved between processes
  // would show up as torn lines.
  const std::string filler(300, 'x');
  // Runs the lambda in two forked children and returns their exit codes; 2 means open failed and 3
  // means a write failed.
  const std::vector<int> codes = test::run_forked(2, [&](int k) {
    DailyFileWriter w(dir.path());
    if (!w.open()) return 2;
    for (int i = 0; i < kLines; ++i) {
      if (!w.write_line("p" + std::to_string(k) + " " + std::to_string(i) + " " + filler + "\n")) return 3;
    }
    return 0;
  });
  ASSERT_EQ(codes, (std::vector<int>{0, 0}));
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir.path())) files.push_back(e.path());
  ASSERT_GE(files.size(), 1u);
  std::size_t total = 0;
  std::map<int, int> next;
  for (const auto& f : files) {  // two files only if the run crossed UTC midnight
    for (const auto& l : read_lines(f)) {
      ++total;
      int k = -1, i = -1;
      ASSERT_EQ(std::sscanf(l.c_str(), "p%d %d", &k, &i), 2) << l;
      // A line cut or spliced by the other process would not end in the full filler.
      ASSERT_EQ(l.substr(l.size() - filler.size()), filler) << "torn line: " << l;
      // Checks that nothing sits between the counter and the filler: for "p1 42 x…" the first
      // space from index 3 is at 5, so the length must be 6 + 300 = 306.
      EXPECT_EQ(l.size(), l.find(' ', 3) + 1 + filler.size());
      EXPECT_EQ(i, next[k]++);
    }
  }
  // No line may be lost across both processes.
  EXPECT_EQ(total, static_cast<std::size_t>(2 * kLines));
}

// The whole file path of the pipeline: an accepted event lands in the file as its plain line.
TEST(FilePipeline, FileGetsThePlainLineEvenWhenTheConsoleIsColoured) {
  TempDir dir("hub-log-test-");
  ManualClock clock;
  // A fixed time, so that the expected file text can hold exact timestamps.
  clock.set(kDay1 + hours{14} + minutes{5} + seconds{9} + microseconds{123456});
  DailyFileWriter w(dir.path(), clock.clock());
  ASSERT_TRUE(w.open());
  auto q = std::make_shared<FileQueue>(std::move(w));
  ASSERT_TRUE(q->start());
  // The console: a file nobody reads.
  std::FILE* console = std::fopen((dir.path() / "console").string().c_str(), "wb");
  ASSERT_NE(console, nullptr);
  {
    // The console output is coloured here, while the queue's file must still get the plain form.
    Pipeline p(*Filter::parse("info"), std::make_unique<ConsoleOutput>(fileno(console), true), q, nullptr,
               clock.clock());
    p.emit(Level::Info, "BrindlecotHub::installer", "running setup.exe");
    // The message carries a raw escape byte, which the file receives as the four visible
    // characters backslash, x, 1, b.
    p.emit(Level::Warn, "BrindlecotHub::manifest", "fallback \x1b[31m");
    // Declared after the pipeline so it is destroyed first, flushing the queue before the pipeline
    // goes away and before the file is read.
    LogWriterGuard guard(q);
  }
  std::fclose(console);
  EXPECT_EQ(read_file(dir.path() / "hub.log.2026-03-07"),
            "2026-03-07T14:05:09.123456Z  INFO BrindlecotHub::installer: running setup.exe\n"
            "2026-03-07T14:05:09.123456Z  WARN BrindlecotHub::manifest: fallback \\x1b[31m\n");
}

}  // namespace
}  // namespace hub::log
