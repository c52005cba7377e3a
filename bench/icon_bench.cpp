// normalize_icon on a 1024 x 1024 RGBA PNG (shrunk to 128 x 128), and on a small icon that passes
// through unchanged.

#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "icons/icon_cache.h"

namespace {

void append(png_structp png, png_bytep data, png_size_t len) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), len);
}
void no_flush(png_structp) {}

// An RGBA gradient with some noise, so the encoder has real work.
std::string make_rgba_png(int size) {
  std::vector<unsigned char> rows(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  std::uint32_t seed = 12345;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      seed = seed * 1664525u + 1013904223u;
      unsigned char* p = &rows[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 4];
      p[0] = static_cast<unsigned char>(x * 255 / size);
      p[1] = static_cast<unsigned char>(y * 255 / size);
      p[2] = static_cast<unsigned char>(seed >> 24);
      p[3] = static_cast<unsigned char>(255 - (x + y) * 127 / size);
    }
  }
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) png_write_row(png, &rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) * 4]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void BM_NormalizeIcon1024(benchmark::State& state) {
  const std::string png = make_rgba_png(1024);
  for (auto _ : state) {
    std::string out = hub::normalize_icon(png);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(png.size()));
}
BENCHMARK(BM_NormalizeIcon1024)->Unit(benchmark::kMillisecond);

void BM_NormalizeIconSmallPassThrough(benchmark::State& state) {
  const std::string png = make_rgba_png(128);
  for (auto _ : state) {
    std::string out = hub::normalize_icon(png);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NormalizeIconSmallPassThrough)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
