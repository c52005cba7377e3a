// normalize_icon on a 1024 x 1024 RGBA PNG and a 1024 x 1024 JPEG (shrunk to 128 x 128), on a small
// icon that passes through unchanged, and on an 8192 x 8192 16-bit RGBA PNG (a few hundred KB that
// would decode to 512 MiB), which is refused from its header.

#include <benchmark/benchmark.h>
#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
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

// An all-zero 16-bit RGBA PNG of size x size, written one row at a time.
std::string make_blank_rgba16_png(int size) {
  const std::vector<unsigned char> row(static_cast<std::size_t>(size) * 8, 0);
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 16, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// An RGB gradient JPEG of size x size, quality 90.
std::string make_rgb_jpeg(int size) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 3];
      p[0] = static_cast<unsigned char>(x * 255 / size);
      p[1] = static_cast<unsigned char>(y * 255 / size);
      p[2] = static_cast<unsigned char>((x ^ y) & 0xff);
    }
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  jpeg_mem_dest(&cinfo, &buf, &len);
  cinfo.image_width = static_cast<JDIMENSION>(size);
  cinfo.image_height = static_cast<JDIMENSION>(size);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &rgb[static_cast<std::size_t>(cinfo.next_scanline) * static_cast<std::size_t>(size) * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buf), len);
  std::free(buf);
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

void BM_NormalizeIconJpeg1024(benchmark::State& state) {
  const std::string jpeg = make_rgb_jpeg(1024);
  for (auto _ : state) {
    std::string out = hub::normalize_icon(jpeg);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(jpeg.size()));
}
BENCHMARK(BM_NormalizeIconJpeg1024)->Unit(benchmark::kMillisecond);

void BM_NormalizeIconOverBudget(benchmark::State& state) {
  const std::string png = make_blank_rgba16_png(8192);
  state.counters["input_bytes"] = static_cast<double>(png.size());
  for (auto _ : state) {
    std::string out = hub::normalize_icon(png);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NormalizeIconOverBudget)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
