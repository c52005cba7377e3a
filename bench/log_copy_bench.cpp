// Copying one log folder holding a single file of a given size: a file up to 5 MiB is read whole, a
// larger one costs one seek and a 5 MiB read however large it is. And zipping a staging folder.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "log_bundle/log_copy.h"
#include "log_bundle/zip_writer.h"
#include "support/temp_env.h"

namespace {

namespace fs = std::filesystem;

// A log of `size` bytes: lines of text, then zeros (sparse) up to the size.
void make_log(const fs::path& p, std::uint64_t size) {
  fs::create_directories(p.parent_path());
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    std::string lines;
    for (int i = 0; lines.size() < std::min<std::uint64_t>(size, 8 << 20); ++i)
      lines += "event " + std::to_string(i) + "\n";
    lines.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, lines.size())));
    out << lines;
  }
  fs::resize_file(p, size);
}

void BM_CopyLogFolder(benchmark::State& state) {
  hub::test::TempDir tmp("hub-bench-logs-");
  const std::uint64_t size = static_cast<std::uint64_t>(state.range(0)) << 20;
  make_log(tmp.path() / "src" / "app.log", size);
  const auto cutoff = std::chrono::system_clock::now() - std::chrono::hours(24 * 7);
  std::uint64_t copied = 0;
  for (auto _ : state) {
    hub::log_bundle::CollectReport report;
    hub::log_bundle::copy_log_folder(tmp.path() / "src", tmp.path() / "dst", "App", cutoff, report, true);
    copied += report.bytes;
    benchmark::DoNotOptimize(report);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(copied));
  state.counters["file_MiB"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_CopyLogFolder)->Arg(1)->Arg(5)->Arg(6)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_ZipStagingFolder(benchmark::State& state) {
  hub::test::TempDir tmp("hub-bench-zip-");
  const int files = static_cast<int>(state.range(0));
  for (int i = 0; i < files; ++i)
    make_log(tmp.path() / "stage" / "App" / ("f" + std::to_string(i) + ".log"), 64 << 10);
  for (auto _ : state) {
    auto r = hub::log_bundle::zip_folder(tmp.path() / "stage", tmp.path() / "out.zip");
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * files * (64 << 10));
}
BENCHMARK(BM_ZipStagingFolder)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
