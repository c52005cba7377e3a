// normalize_icon on a 1024 x 1024 RGBA PNG and a 1024 x 1024 JPEG (shrunk to 128 x 128), on a small
// icon that passes through unchanged, and on an 8192 x 8192 16-bit RGBA PNG (a few hundred KB that
// would decode to 512 MiB), which is refused from its header.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "icons/icon_cache.h"
#include "icons/image_fixtures.h"

namespace {

using hub::test::detail::write_png;

// An RGBA gradient with some noise, so the encoder has real work.
std::string make_rgba_png(int size) {
  std::vector<unsigned char> rows(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  std::uint32_t seed = 12345;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      seed = seed * 1664525u + 1013904223u;
      unsigned char* p =
          &rows[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) *
                4];
      p[0] = static_cast<unsigned char>(x * 255 / size);
      p[1] = static_cast<unsigned char>(y * 255 / size);
      p[2] = static_cast<unsigned char>(seed >> 24);
      p[3] = static_cast<unsigned char>(255 - (x + y) * 127 / size);
    }
  }
  const std::function<const unsigned char*(int)> row_at = [&](int y) {
    return &rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) * 4];
  };
  std::string out;
  if (!write_png(&out, size, size, PNG_COLOR_TYPE_RGB_ALPHA, 8, &row_at, false, false, nullptr, nullptr))
    return {};
  return out;
}

// An all-zero 16-bit RGBA PNG of size x size, written one row at a time.
std::string make_blank_rgba16_png(int size) {
  const std::vector<unsigned char> row(static_cast<std::size_t>(size) * 8, 0);
  const std::function<const unsigned char*(int)> row_at = [&](int) { return row.data(); };
  std::string out;
  if (!write_png(&out, size, size, PNG_COLOR_TYPE_RGB_ALPHA, 16, &row_at, false, false, nullptr, nullptr))
    return {};
  return out;
}

// An RGB gradient JPEG of size x size, quality 90.
std::string make_rgb_jpeg(int size) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      unsigned char* p =
          &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) *
               3];
      p[0] = static_cast<unsigned char>(x * 255 / size);
      p[1] = static_cast<unsigned char>(y * 255 / size);
      p[2] = static_cast<unsigned char>((x ^ y) & 0xff);
    }
  }
  return hub::test::detail::write_jpeg(
      size, size,
      [&](int y) -> const unsigned char* {
        return &rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) * 3];
      },
      hub::test::JpegOptions{});
}

void BM_NormalizeIcon1024(benchmark::State& state) {
  const std::string png = make_rgba_png(1024);
  for (auto _ : state) {
    std::optional<std::string> out = hub::normalize_icon(png);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(png.size()));
}
BENCHMARK(BM_NormalizeIcon1024)->Unit(benchmark::kMillisecond);

void BM_NormalizeIconSmallPassThrough(benchmark::State& state) {
  const std::string png = make_rgba_png(128);
  for (auto _ : state) {
    std::optional<std::string> out = hub::normalize_icon(png);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NormalizeIconSmallPassThrough)->Unit(benchmark::kMicrosecond);

void BM_NormalizeIconJpeg1024(benchmark::State& state) {
  const std::string jpeg = make_rgb_jpeg(1024);
  for (auto _ : state) {
    std::optional<std::string> out = hub::normalize_icon(jpeg);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(jpeg.size()));
}
BENCHMARK(BM_NormalizeIconJpeg1024)->Unit(benchmark::kMillisecond);

void BM_NormalizeIconOverBudget(benchmark::State& state) {
  const std::string png = make_blank_rgba16_png(8192);
  state.counters["input_bytes"] = static_cast<double>(png.size());
  for (auto _ : state) {
    std::optional<std::string> out = hub::normalize_icon(png);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NormalizeIconOverBudget)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
