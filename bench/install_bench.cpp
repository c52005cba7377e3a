// Download and verification of a large signed installer from a loopback server.
//
//   BM_HubDownloadAndVerify: the Hub's streamed download (one progress post per piece, handed to a
//     posting gate that drops them) into a fresh file, then its Ed25519 check over a read-only map.
//   BM_CurlAndStandaloneVerify: `curl -o` of the same file, then a standalone libsodium check of it
//     (crypto_sign_verify_detached over a plain mmap).
//
// Afterwards it prints the ratio of the two and the peak resident memory while each check ran (sampled
// every millisecond: all of it, anonymous memory, and mapped file pages, which the system can drop).
// The file is 512 MiB; with HUB_BENCH_QUICK=1 (scripts/bench.sh --quick) it is 32 MiB.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <asio/awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.h"
#include "installer/download.h"
#include "platform/files.h"
#include "platform/process.h"
#include "runtime/runtime.h"
#include "signature/signature.h"
#include "support/http_test_server.h"
#include "support/temp_env.h"
#include "ui_port/ui_port.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t file_mib() {
  const char* quick = std::getenv("HUB_BENCH_QUICK");
  return quick != nullptr && *quick != '\0' && std::string(quick) != "0" ? 32 : 512;
}

// sodium_base64_ENCODED_LEN counts a terminating NUL, which sodium_bin2base64 writes into the last
// byte; the resize drops it. A 32-byte public key gives 45 bytes here and 44 characters after the
// resize, and a 64-byte signature gives 88.
std::string base64(const unsigned char* data, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Takes the progress posts as the UI queue would and drops them.
class DroppingTarget final : public hub::PostTarget {
 public:
  // Counts the post, then moves the callable into a local so that it and anything it captured are
  // destroyed when this returns, never run; returning true reports the post as accepted.
  bool enqueue(std::function<void()> fn) override {
    ++posts;
    std::function<void()> gone = std::move(fn);
    return true;
  }
  std::atomic<std::uint64_t> posts{0};
};

// Sizes in MiB, as converted by read_memory.
struct Memory {
  double rss_mib = 0, anon_mib = 0, file_mib = 0;
};

// Fields missing from /proc/self/status stay 0.
Memory read_memory() {
  std::ifstream in("/proc/self/status");
  Memory m;
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    double* field = key == "VmRSS"     ? &m.rss_mib
                    : key == "RssAnon" ? &m.anon_mib
                    : key == "RssFile" ? &m.file_mib
                                       : nullptr;
    // The values are in kB, and strtod skips the leading blanks and stops at " kB". For example
    // "VmRSS:   524288 kB" gives 512 MiB.
    if (field != nullptr) *field = std::strtod(line.c_str() + colon + 1, nullptr) / 1024;  // kB
  }
  return m;
}

// Samples the process's resident memory every millisecond while it lives; peak() is the largest seen.
class MemorySampler {
 public:
  // The thread starts as soon as the object is built and samples about once a millisecond, plus
  // the time to read the file.
  MemorySampler()
      : thread_([this] {
          while (!stop_.load()) {
            take(read_memory());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~MemorySampler() { finish(); }
  // Stops and joins the thread, then takes one last sample so the state at the very end counts. A
  // second call, including the one from the destructor, finds the thread already joined and
  // returns the same peak.
  Memory finish() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
      take(read_memory());
    }
    return peak_;
  }

 private:
  // Each field keeps its own maximum, so the three peaks may come from different samples.
  void take(const Memory& m) {
    peak_.rss_mib = std::max(peak_.rss_mib, m.rss_mib);
    peak_.anon_mib = std::max(peak_.anon_mib, m.anon_mib);
    peak_.file_mib = std::max(peak_.file_mib, m.file_mib);
  }
  std::atomic<bool> stop_{false};
  Memory peak_;
  // Declared last so that stop_ and peak_ already exist when the thread starts using them.
  std::thread thread_;
};

// One instance is shared by both benchmarks through setup(). Members are destroyed in reverse
// order, so the server and temporary folder outlive the client and runtime.
struct Setup {
  hub::test::TempDir dir{"hub-install-bench-"};
  fs::path source;
  std::string signature;
  std::string public_key;
  std::uint64_t bytes = 0;
  hub::test::HttpTestServer server;
  std::string url;
  hub::RuntimeHandle runtime;
  std::optional<hub::http::Client> client;
  DroppingTarget posts;

  Setup() {
    if (sodium_init() < 0) std::abort();
    source = dir.path() / "source.bin";
    // For example, 512 << 20 = 536870912 bytes.
    bytes = static_cast<std::uint64_t>(file_mib()) << 20;
    {
      std::ofstream out(source, std::ios::binary);
      // The file is written in whole 4 MiB blocks, so bytes must be a multiple of 4 MiB; both 32
      // and 512 MiB are.
      std::vector<unsigned char> block(4 << 20);
      unsigned char seed[randombytes_SEEDBYTES] = {7};
      for (std::uint64_t done = 0; done < bytes; done += block.size()) {
        // done >> 22 is the block's index and done >> 30 is its GiB. Both go into the seed so each
        // block differs, yet the file is the same on every run.
        seed[1] = static_cast<unsigned char>(done >> 22);
        seed[2] = static_cast<unsigned char>(done >> 30);
        randombytes_buf_deterministic(block.data(), block.size(), seed);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
      }
    }
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // A fresh key pair on each run. The secret key signs the mapped source once and is then
    // dropped; only the base64 forms are kept for both checks.
    crypto_sign_keypair(pk, sk);
    auto mapped = hub::platform::MappedFile::open(source);
    if (!mapped) std::abort();
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, mapped->bytes().data(), mapped->bytes().size(), sk);
    signature = base64(sig, sizeof sig);
    public_key = base64(pk, sizeof pk);

    hub::test::HttpResponse file;
    file.body_file = source.string();
    // The server answers this path with the generated file as its body.
    server.route("/files/setup.exe", file);
    url = server.url("/files/setup.exe");
    runtime = hub::Runtime::create().value();
    client.emplace(hub::http::Client::create(runtime->io(), {"BrindlecotHub/bench"}).value());
    // Every UI post from the Hub's download goes to the dropping target until the destructor
    // clears it.
    hub::set_post_target(&posts);
  }
  ~Setup() {
    // The post target is cleared before the client and runtime go away.
    hub::set_post_target(nullptr);
    client.reset();
    runtime->release();
  }
};

// A function-local static: main calls this before any benchmark, so the file is generated and
// signed outside the timed runs.
Setup& setup() {
  static Setup s;
  return s;
}

// Filled in by each benchmark and read by main once all have run; a failed side leaves its seconds
// at 0.
double g_hub_seconds = 0;
double g_baseline_seconds = 0;
Memory g_hub_peak, g_baseline_peak;

// target is taken by value so the coroutine frame keeps its own copy. done stays valid because the
// caller blocks on its future until set_value runs.
asio::awaitable<void> hub_download(Setup& s, fs::path target, std::promise<hub::Result<void>>& done) {
  hub::WeakWindow window;  // no window: every post is handed over and then dropped unrun
  // Opens the download target as a private file; on failure it returns an error naming the cause.
  auto create = [target]() -> hub::Result<hub::platform::OutputFile> {
    auto f = hub::platform::OutputFile::create(target, hub::platform::FileAccess::Private);
    if (!f) return hub::Error{"cannot create temp file: " + f.error()};
    return f;
  };
  auto progress = [window](float p) { window.post([p](hub::UiPort&) { (void)p; }); };
  std::string url = s.url;
  hub::Result<void> r = co_await hub::download_to_file(s.runtime, *s.client, std::move(url),
                                                       std::move(create), std::move(progress));
  done.set_value(std::move(r));
}

// The iterations of one side: download() (an error text, or "" once the file is in target), then
// verify() of it under the memory sampler. Sets the side's counters and returns its mean seconds
// (0 when an iteration failed).
template <class Download, class Verify>
double download_and_verify(benchmark::State& state, const Setup& s, const fs::path& target, Download download,
                           Verify verify, Memory& peak) {
  double total = 0;
  double download_total = 0;
  for (auto _ : state) {
    // The timer starts before the download, so each iteration's time covers both the download and
    // the check.
    const auto start = Clock::now();
    if (const std::string failed = download(); !failed.empty()) {
      state.SkipWithError(failed.c_str());
      return 0;
    }
    const auto downloaded = Clock::now();
    download_total += std::chrono::duration<double>(downloaded - start).count();
    bool valid = false;
    {
      MemorySampler sampler;
      valid = verify();
      // peak is overwritten on every iteration, so the reported peak is the last iteration's.
      peak = sampler.finish();
    }
    if (!valid) {
      state.SkipWithError("verification failed");
      return 0;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    total += secs;
    // With UseManualTime, these seconds are the iteration's reported time.
    state.SetIterationTime(secs);
    // Removed so the next iteration downloads into a new file; an iteration that failed returns
    // before this.
    fs::remove(target);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
  state.counters["download_ms"] = download_total * 1000 / static_cast<double>(state.iterations());
  // Check time is what remains after the downloads. For example, 3000 ms total with 2400 ms of
  // download over 3 iterations gives 200 ms.
  state.counters["verify_ms"] = (total - download_total) * 1000 / static_cast<double>(state.iterations());
  state.counters["peak_rss_MiB"] = peak.rss_mib;
  state.counters["peak_anon_MiB"] = peak.anon_mib;
  return total / static_cast<double>(state.iterations());
}

void BM_HubDownloadAndVerify(benchmark::State& state) {
  Setup& s = setup();
  const fs::path target = s.dir.path() / "hub-setup.exe";
  auto download = [&]() -> std::string {
    std::promise<hub::Result<void>> done;
    auto result = done.get_future();
    s.runtime->spawn(hub_download(s, target, done));
    return result.get() ? "" : "download failed";
  };
  auto verify = [&] {
    auto mapped = hub::platform::MappedFile::open(target);
    return mapped && hub::verify_download_signature(mapped->bytes(), s.signature, s.public_key);
  };
  g_hub_seconds = download_and_verify(state, s, target, download, verify, g_hub_peak);
  state.counters["posts"] = static_cast<double>(s.posts.posts.load());
}

void BM_CurlAndStandaloneVerify(benchmark::State& state) {
  Setup& s = setup();
  const fs::path target = s.dir.path() / "curl-setup.exe";
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sig[crypto_sign_BYTES];
  // Decoded once, outside the timed loop, so the standalone side times only curl and the libsodium
  // check.
  sodium_base642bin(pk, sizeof pk, s.public_key.data(), s.public_key.size(), nullptr, nullptr, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  sodium_base642bin(sig, sizeof sig, s.signature.data(), s.signature.size(), nullptr, nullptr, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  auto download = [&]() -> std::string {
    // -f makes an HTTP error status end curl with a failing exit code; -s -S hides progress but
    // keeps error text.
    auto curl = hub::platform::run_and_wait({"curl", "-s", "-S", "-f", "-o", target.string(), s.url});
    return curl && curl->success() ? "" : "curl failed";
  };
  auto verify = [&] {
    bool valid = false;
    const int fd = ::open(target.c_str(), O_RDONLY);
    void* p = fd >= 0 ? ::mmap(nullptr, s.bytes, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    // The mapping stays valid after its descriptor is closed, so the descriptor is closed right
    // away.
    if (fd >= 0) ::close(fd);
    if (p != MAP_FAILED) {
      valid = crypto_sign_verify_detached(sig, static_cast<const unsigned char*>(p), s.bytes, pk) == 0;
      ::munmap(p, s.bytes);
    }
    return valid;
  };
  g_baseline_seconds = download_and_verify(state, s, target, download, verify, g_baseline_peak);
}

// Three iterations each; the reported time comes from SetIterationTime.
BENCHMARK(BM_HubDownloadAndVerify)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlAndStandaloneVerify)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("file: %zu MiB, signed, from a loopback server\n", file_mib());
  (void)setup();
  benchmark::RunSpecifiedBenchmarks();
  // Printed only when both sides succeeded. A ratio above 1 means the Hub was slower: for example,
  // 1200 ms against 1000 ms prints 1.20.
  if (g_hub_seconds > 0 && g_baseline_seconds > 0) {
    std::printf("download + verify, hub / (curl -o + libsodium): %.2f (%.0f ms vs %.0f ms)\n",
                g_hub_seconds / g_baseline_seconds, g_hub_seconds * 1000, g_baseline_seconds * 1000);
    std::printf(
        "peak resident memory during verification: hub %.0f MiB (anonymous %.0f MiB, mapped file %.0f MiB); "
        "standalone check %.0f MiB (anonymous %.0f MiB)\n",
        g_hub_peak.rss_mib, g_hub_peak.anon_mib, g_hub_peak.file_mib, g_baseline_peak.rss_mib,
        g_baseline_peak.anon_mib);
  }
  benchmark::Shutdown();
  return 0;
}
