// One blocking job handed to the runtime's blocking pool and waited for, one after the other: with the
// pool's idle keep-alive (a thread is reused) and without it (every job starts a thread of its own).
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>

#include "runtime/blocking_pool.h"
#include "runtime/runtime.h"

namespace {

void run_jobs(benchmark::State& state, std::chrono::milliseconds keep_idle) {
  hub::BlockingPool pool(hub::Runtime::BLOCKING_THREADS, keep_idle);
  for (auto _ : state) {
    std::promise<void> done;
    auto f = done.get_future();
    pool.post([&done] { done.set_value(); });
    f.wait();
  }
  pool.shutdown();
}

void BM_BlockingJobWithKeepAlive(benchmark::State& state) {
  run_jobs(state, hub::Runtime::BLOCKING_KEEP_IDLE);
}
void BM_BlockingJobStartingAThread(benchmark::State& state) {
  run_jobs(state, std::chrono::milliseconds(0));
}

BENCHMARK(BM_BlockingJobWithKeepAlive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockingJobStartingAThread)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
