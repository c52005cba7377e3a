#pragma once
// Test images made at run time: PNG through libpng (any layout, 8 or 16 bit), JPEG through
// stb_image_write, and a reader for what an encoded PNG declares.

#include <png.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <bit>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace hub::test {

// Samples of one pixel, at most four (grey, grey + alpha, RGB, RGBA).
using PixelFn = std::function<std::vector<std::uint16_t>(int x, int y)>;

namespace detail {
inline void png_append(png_structp png, png_bytep data, png_size_t len) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), len);
}
inline void png_no_flush(png_structp) {}
inline bool write_png(std::string* out, int w, int h, int color_type, int depth, const std::vector<unsigned char>* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, png_append, png_no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(rows[y].data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
}  // namespace detail

// A PNG of w x h with channels (1 to 4) samples per pixel at depth 8 or 16, filled by px.
inline std::string make_png(int w, int h, int channels, int depth, const PixelFn& px) {
  static constexpr int TYPES[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                  PNG_COLOR_TYPE_RGB_ALPHA};
  std::vector<std::vector<unsigned char>> rows(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    auto& row = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < w; ++x) {
      const std::vector<std::uint16_t> s = px(x, y);
      for (int c = 0; c < channels; ++c) {
        const std::uint16_t v = s.at(static_cast<std::size_t>(c));
        if (depth == 16) row.push_back(static_cast<unsigned char>(v >> 8));  // PNG is big-endian
        row.push_back(static_cast<unsigned char>(v & 0xff));
      }
    }
  }
  std::string out;
  if (!detail::write_png(&out, w, h, TYPES[channels - 1], depth, rows.data())) throw std::runtime_error("png");
  return out;
}

// A baseline JPEG of w x h RGB, filled by px (8-bit samples).
inline std::string make_jpeg(int w, int h, const PixelFn& px) {
  std::vector<unsigned char> rgb;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto s = px(x, y);
      for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<unsigned char>(s.at(static_cast<std::size_t>(c))));
    }
  }
  std::string out;
  auto sink = [](void* ctx, void* data, int size) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
  };
  if (stbi_write_jpg_to_func(sink, &out, w, h, 3, rgb.data(), 90) == 0) throw std::runtime_error("jpeg");
  return out;
}

// What a PNG's header declares.
struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int depth = 0;
  int color_type = -1;  // 0 grey, 2 RGB, 4 grey + alpha, 6 RGBA
};

inline bool is_png(const std::string& b) { return b.size() >= 33 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }

inline PngHeader png_header(const std::string& b) {
  auto u32 = [&](std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(b[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) | static_cast<unsigned char>(b[at + 3]);
  };
  if (!is_png(b)) return {};
  return {u32(16), u32(20), static_cast<unsigned char>(b[24]), static_cast<unsigned char>(b[25])};
}

// Decoded samples as stored (8 or 16 bit), row by row.
struct Decoded {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint16_t> samples;
  std::uint16_t at(int x, int y, int c) const {
    return samples.at((static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                          static_cast<std::size_t>(channels) + static_cast<std::size_t>(c));
  }
};

inline Decoded decode(const std::string& b) {
  Decoded d;
  const auto* p = reinterpret_cast<const stbi_uc*>(b.data());
  const int n = static_cast<int>(b.size());
  if (stbi_is_16_bit_from_memory(p, n)) {
    stbi_us* px = stbi_load_16_from_memory(p, n, &d.width, &d.height, &d.channels, 0);
    if (!px) throw std::runtime_error("decode");
    d.samples.assign(px, px + static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height) *
                                  static_cast<std::size_t>(d.channels));
    stbi_image_free(px);
  } else {
    stbi_uc* px = stbi_load_from_memory(p, n, &d.width, &d.height, &d.channels, 0);
    if (!px) throw std::runtime_error("decode");
    d.samples.assign(px, px + static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height) *
                                  static_cast<std::size_t>(d.channels));
    stbi_image_free(px);
  }
  return d;
}

}  // namespace hub::test
