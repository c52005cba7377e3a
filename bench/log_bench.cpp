// Cost of one log call on the caller's thread: an accepted INFO event (formatted once and queued for
// the file writer, which runs into a temporary folder), a DEBUG event the filter rejects, and a burst
// from eight threads at once.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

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
};

BenchPipeline& pipeline() {
  static BenchPipeline p;
  return p;
}

void BM_LogInfoAccepted(benchmark::State& state) {
  auto& p = pipeline();
  p.drain();
  const auto dropped_before = p.file->dropped();
  std::int64_t i = 0;
  for (auto _ : state) {
    hub::log::info(hub::log::TARGET_MANIFEST, "catalogue refreshed: {} apps from {}", i, "https://api.example/feed");
    if ((++i & 0xFFFF) == 0) {
      state.PauseTiming();
      p.drain();
      state.ResumeTiming();
    }
  }
  state.counters["dropped"] = static_cast<double>(p.file->dropped() - dropped_before);
}
BENCHMARK(BM_LogInfoAccepted);

void BM_LogDebugFilteredOut(benchmark::State& state) {
  pipeline();
  std::int64_t i = 0;
  for (auto _ : state) {
    hub::log::debug(hub::log::TARGET_MANIFEST, "catalogue refreshed: {} apps from {}", i++, "https://api.example/feed");
  }
}
BENCHMARK(BM_LogDebugFilteredOut);

// 200,000 lines from eight threads at once, as fast as they can write them: the figure is the time of
// the whole burst, and "dropped" the lines that the full queue refused instead of making a thread wait.
void BM_LogBurstEightThreads(benchmark::State& state) {
  auto& p = pipeline();
  if (state.thread_index() == 0) p.drain();
  const auto dropped_before = p.file->dropped();
  for (auto _ : state) {
    for (int i = 0; i < 25'000; ++i) {
      hub::log::info(hub::log::TARGET_MANIFEST, "catalogue refreshed: {} apps from {}", i, "https://api.example/feed");
    }
  }
  if (state.thread_index() == 0) {
    state.counters["lines"] = 200'000;
    state.counters["dropped"] = static_cast<double>(p.file->dropped() - dropped_before);
  }
}
BENCHMARK(BM_LogBurstEightThreads)->Threads(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
