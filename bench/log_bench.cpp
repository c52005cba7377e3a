// Cost of one log call on the caller's thread: an accepted INFO event (formatted once and queued for
// the file writer, which runs into a temporary folder) against formatting the same line alone, a DEBUG
// event the filter rejects, and a burst from eight threads at once (its longest single call and the
// lines it dropped). The pipeline is warmed up the same way in a short run (scripts/bench.sh --quick)
// and a long one, so that both figures mean the same.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "logging/line_format.h"
#include "logging/log.h"
#include "logging/pipeline.h"

namespace {

namespace fs = std::filesystem;

struct BenchPipeline {
  fs::path dir;
  std::shared_ptr<hub::log::FileQueue> file;

  BenchPipeline() {
    std::string tmpl = (fs::temp_directory_path() / "hub-log-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    hub::log::DailyFileWriter writer(dir);
    if (!writer.open()) std::abort();
    file = std::make_shared<hub::log::FileQueue>(std::move(writer));
    if (!file->start()) std::abort();
    // No console: the figure is the file path alone.
    auto p = std::make_unique<hub::log::Pipeline>(*hub::log::Filter::parse("info"), nullptr, file, nullptr);
    if (!hub::log::install_pipeline(std::move(p))) std::abort();
    warm_up();
  }
  ~BenchPipeline() {
    (void)file->shutdown();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Lets the writer catch up outside the timed part, so every timed call is accepted, not dropped.
  void drain() const {
    while (file->queued() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Eight full backlogs written and drained before anything is timed, in short and long runs alike:
  // the heap then holds the backlog's memory, and no timed call pays for the first touch of its pages
  // (main keeps freed memory mapped). With two, a short run's figure was still about twice a long one's.
  void warm_up() const {
    for (int round = 0; round < 8; ++round) {
      for (std::int64_t i = 0; i < BACKLOG; ++i) {
        hub::log::info(hub::log::TARGET_MANIFEST, "catalogue refreshed: {} apps from {}", i,
                       "https://api.example/feed");
      }
      drain();
    }
  }
  // The calls between two drains of the accepted-INFO figure.
  static constexpr std::int64_t BACKLOG = 0x10000;
};

BenchPipeline& pipeline() {
  static BenchPipeline p;
  return p;
}

// One iteration is one whole backlog from a drained queue (the writer idle at its start), then the drain
// outside the timed part: a short run times fewer such passes than a long one, never a different kind
// of pass. "call_ns" is the time of one call.
void BM_LogInfoAccepted(benchmark::State& state) {
  auto& p = pipeline();
  p.drain();
  const auto dropped_before = p.file->dropped();
  std::int64_t i = 0;
  for (auto _ : state) {
    for (std::int64_t n = 0; n < BenchPipeline::BACKLOG; ++n) {
      hub::log::info(hub::log::TARGET_MANIFEST, "catalogue refreshed: {} apps from {}", i++,
                     "https://api.example/feed");
    }
    state.PauseTiming();
    p.drain();
    state.ResumeTiming();
  }
  state.counters["dropped"] = static_cast<double>(p.file->dropped() - dropped_before);
  state.counters["call_ns"] = benchmark::Counter(static_cast<double>(i) / 1e9,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LogInfoAccepted)->UseRealTime();

void BM_LogDebugFilteredOut(benchmark::State& state) {
  pipeline();
  std::int64_t i = 0;
  for (auto _ : state) {
    hub::log::debug(hub::log::TARGET_MANIFEST, "catalogue refreshed: {} apps from {}", i++,
                    "https://api.example/feed");
  }
}
BENCHMARK(BM_LogDebugFilteredOut);

// The baseline of a log call: formatting the same message and its line, with nothing queued.
void BM_FormatSameLine(benchmark::State& state) {
  std::int64_t i = 0;
  for (auto _ : state) {
    const std::string message =
        fmt::format("catalogue refreshed: {} apps from {}", i++, "https://api.example/feed");
    const hub::log::LogEvent event{
        std::chrono::system_clock::now(), hub::log::Level::Info, hub::log::TARGET_MANIFEST, message, {}};
    std::string line = hub::log::format_line(event, false);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_FormatSameLine);

struct Burst {
  std::int64_t longest_ns = 0;
  std::int64_t over_1ms = 0;  // calls that took longer than a millisecond
};

// Eight threads, 25,000 calls of line(i) each, all starting together.
template <class Line>
Burst burst_eight_threads(Line line) {
  constexpr int THREADS = 8;
  std::vector<Burst> per_thread(THREADS);
  std::barrier start(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      Burst& b = per_thread[t];
      for (int i = 0; i < 25'000; ++i) {
        const auto before = std::chrono::steady_clock::now();
        line(i);
        const auto took = std::chrono::nanoseconds(std::chrono::steady_clock::now() - before).count();
        b.longest_ns = std::max<std::int64_t>(b.longest_ns, took);
        if (took > 1'000'000) ++b.over_1ms;
      }
    });
  }
  for (auto& th : threads) th.join();
  Burst all;
  for (const auto& b : per_thread) {
    all.longest_ns = std::max(all.longest_ns, b.longest_ns);
    all.over_1ms += b.over_1ms;
  }
  return all;
}

void report(benchmark::State& state, const Burst& b) {
  state.counters["lines"] = 200'000;
  state.counters["longest_call_us"] = static_cast<double>(b.longest_ns) / 1000.0;
  state.counters["calls_over_1ms"] = static_cast<double>(b.over_1ms);
}

// 200,000 lines from eight threads at once, as fast as they can write them: the figure is the time of
// the whole burst, "longest_call_us" the slowest single call of any thread (a call never waits for the
// writer) and "dropped" the lines that the full queue refused instead.
void BM_LogBurstEightThreads(benchmark::State& state) {
  auto& p = pipeline();
  p.drain();
  const auto dropped_before = p.file->dropped();
  Burst b;
  for (auto _ : state) {
    b = burst_eight_threads([](int i) {
      hub::log::info(hub::log::TARGET_MANIFEST, "catalogue refreshed: {} apps from {}", i,
                     "https://api.example/feed");
    });
  }
  report(state, b);
  state.counters["dropped"] = static_cast<double>(p.file->dropped() - dropped_before);
}
BENCHMARK(BM_LogBurstEightThreads)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same burst formatting the lines only: its longest call is what the machine's scheduling alone
// costs a thread.
void BM_FormatBurstEightThreads(benchmark::State& state) {
  Burst b;
  for (auto _ : state) {
    b = burst_eight_threads([](int i) {
      const std::string message =
          fmt::format("catalogue refreshed: {} apps from {}", i, "https://api.example/feed");
      const hub::log::LogEvent event{
          std::chrono::system_clock::now(), hub::log::Level::Info, hub::log::TARGET_MANIFEST, message, {}};
      std::string line = hub::log::format_line(event, false);
      benchmark::DoNotOptimize(line);
    });
  }
  report(state, b);
}
BENCHMARK(BM_FormatBurstEightThreads)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Freed heap memory stays mapped for the run, as in catalogue_parse_bench: otherwise each drained
  // backlog gives its pages back and the next one faults them in again.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
