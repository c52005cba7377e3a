#pragma once
// Test images made at run time: PNG through libpng (any layout, 8 or 16 bit), JPEG through libjpeg
// (RGB, grey or CMYK, baseline or progressive, any scan script), hand-built byte fixtures, a reader for
// what an encoded PNG declares and a PNG reader that gives the samples as stored.

#include <jpeglib.h>
#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace hub::test {

// Samples of one pixel, at most four (grey, grey + alpha, RGB, RGBA; C, M, Y, K for CMYK JPEG).
using PixelFn = std::function<std::vector<std::uint16_t>(int x, int y)>;

namespace detail {
inline void png_append(png_structp png, png_bytep data, png_size_t len) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), len);
}
inline void png_no_flush(png_structp) {}
// rows(y) gives row y; fast selects the quickest compression (for large fixtures).
inline bool write_png(std::string* out, int w, int h, int color_type, int depth,
                      const std::function<const unsigned char*(int)>* rows, bool fast, bool interlaced,
                      const std::vector<png_color>* palette, const std::vector<png_byte>* trns) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, png_append, png_no_flush);
  if (fast) {
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, color_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) png_set_PLTE(png, info, palette->data(), static_cast<int>(palette->size()));
  if (trns != nullptr) {
    png_set_tRNS(png, info, trns->data(), static_cast<int>(trns->size()), nullptr);
  }
  png_write_info(png, info);
  const int passes = interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>((*rows)(y)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

inline int png_color_type(int channels) {
  static constexpr int TYPES[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                  PNG_COLOR_TYPE_RGB_ALPHA};
  return TYPES[channels - 1];
}

inline void put_sample(std::vector<unsigned char>& row, int depth, std::uint16_t v) {
  if (depth == 16) row.push_back(static_cast<unsigned char>(v >> 8));  // PNG is big-endian
  row.push_back(static_cast<unsigned char>(v & 0xff));
}
}  // namespace detail

// A PNG of w x h with channels (1 to 4) samples per pixel at depth 8 or 16, filled by px.
inline std::string make_png(int w, int h, int channels, int depth, const PixelFn& px,
                            bool interlaced = false) {
  std::vector<std::vector<unsigned char>> rows(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    auto& row = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < w; ++x) {
      const std::vector<std::uint16_t> s = px(x, y);
      for (int c = 0; c < channels; ++c) detail::put_sample(row, depth, s.at(static_cast<std::size_t>(c)));
    }
  }
  const std::function<const unsigned char*(int)> row_at = [&](int y) {
    return rows[static_cast<std::size_t>(y)].data();
  };
  std::string out;
  if (!detail::write_png(&out, w, h, detail::png_color_type(channels), depth, &row_at, false, interlaced,
                         nullptr, nullptr)) {
    throw std::runtime_error("png");
  }
  return out;
}

// A large PNG of one colour, every sample v, written quickly.
inline std::string make_flat_png(int w, int h, int channels, int depth, std::uint16_t v) {
  std::vector<unsigned char> row;
  for (int i = 0; i < w * channels; ++i) detail::put_sample(row, depth, v);
  const std::function<const unsigned char*(int)> row_at = [&](int) { return row.data(); };
  std::string out;
  if (!detail::write_png(&out, w, h, detail::png_color_type(channels), depth, &row_at, true, false, nullptr,
                         nullptr)) {
    throw std::runtime_error("png");
  }
  return out;
}

// A w x h PNG of palette indices (8 bit), with an optional tRNS alpha per palette entry.
inline std::string make_palette_png(int w, int h, const std::vector<png_color>& palette,
                                    const std::vector<png_byte>& alpha,
                                    const std::function<int(int, int)>& index) {
  std::vector<std::vector<unsigned char>> rows(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      rows[static_cast<std::size_t>(y)].push_back(static_cast<unsigned char>(index(x, y)));
  }
  const std::function<const unsigned char*(int)> row_at = [&](int y) {
    return rows[static_cast<std::size_t>(y)].data();
  };
  std::string out;
  if (!detail::write_png(&out, w, h, PNG_COLOR_TYPE_PALETTE, 8, &row_at, false, false, &palette,
                         alpha.empty() ? nullptr : &alpha)) {
    throw std::runtime_error("png");
  }
  return out;
}

enum class JpegKind { Rgb, Grey, Cmyk };

struct JpegOptions {
  JpegKind kind = JpegKind::Rgb;
  bool progressive = false;
  // A scan script of its own (progressive); empty for the library's.
  std::vector<jpeg_scan_info> scans;
};

namespace detail {
inline int jpeg_components(JpegKind kind) {
  return kind == JpegKind::Rgb ? 3 : kind == JpegKind::Grey ? 1 : 4;
}

// rows(y) gives row y of 8-bit samples.
inline std::string write_jpeg(int w, int h, const std::function<const unsigned char*(int)>& rows,
                              const JpegOptions& opt) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);  // a fixture that cannot be made ends the test binary
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = jpeg_components(opt.kind);
  cinfo.in_color_space = opt.kind == JpegKind::Rgb    ? JCS_RGB
                         : opt.kind == JpegKind::Grey ? JCS_GRAYSCALE
                                                      : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  if (opt.progressive) jpeg_simple_progression(&cinfo);
  if (!opt.scans.empty()) {
    cinfo.scan_info = opt.scans.data();
    cinfo.num_scans = static_cast<int>(opt.scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buf), size);
  std::free(buf);
  return out;
}
}  // namespace detail

// A JPEG of w x h filled by px (8-bit samples: 3 for RGB, 1 for grey, 4 for CMYK), quality 90.
inline std::string make_jpeg(int w, int h, const PixelFn& px, const JpegOptions& opt = {}) {
  const int comps = detail::jpeg_components(opt.kind);
  const std::size_t stride = static_cast<std::size_t>(w) * static_cast<std::size_t>(comps);
  std::vector<unsigned char> pixels;
  pixels.reserve(stride * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto s = px(x, y);
      for (int c = 0; c < comps; ++c)
        pixels.push_back(static_cast<unsigned char>(s.at(static_cast<std::size_t>(c))));
    }
  }
  return detail::write_jpeg(
      w, h, [&](int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }, opt);
}

// A large JPEG of one colour, written quickly.
inline std::string make_flat_jpeg(int w, int h, const std::vector<unsigned char>& sample,
                                  const JpegOptions& opt = {}) {
  std::vector<unsigned char> row;
  for (int x = 0; x < w; ++x) row.insert(row.end(), sample.begin(), sample.end());
  return detail::write_jpeg(
      w, h, [&](int) { return row.data(); }, opt);
}

// A progressive grey JPEG script of `count` valid scans (at most 128): DC first, then one AC coefficient
// per scan; past 64 scans the image is sent in two successive-approximation passes.
inline std::vector<jpeg_scan_info> grey_scan_script(int count) {
  std::vector<jpeg_scan_info> scans;
  auto add = [&](int ss, int se, int ah, int al) {
    jpeg_scan_info s{};
    s.comps_in_scan = 1;
    s.component_index[0] = 0;
    s.Ss = ss;
    s.Se = se;
    s.Ah = ah;
    s.Al = al;
    scans.push_back(s);
  };
  if (count <= 64) {
    add(0, 0, 0, 0);
    for (int k = 1; k < count; ++k) add(k, k == count - 1 ? 63 : k, 0, 0);
    return scans;
  }
  // Two passes: 64 first-pass scans (point transform 1) and count - 64 refinement scans.
  add(0, 0, 0, 1);
  for (int k = 1; k <= 63; ++k) add(k, k, 0, 1);
  const int refine = count - 64;
  add(0, 0, 1, 0);
  for (int k = 1; k < refine; ++k) add(k, k == refine - 1 ? 63 : k, 1, 0);
  return scans;
}

// Bytes written out as listed (for hand-built fixtures).
inline std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

// One JPEG marker segment: FF, the marker, the 16-bit length and the payload.
inline std::string jpeg_segment(int marker, const std::string& payload) {
  const std::size_t len = payload.size() + 2;
  return bytes({0xff, marker, static_cast<int>(len >> 8), static_cast<int>(len & 0xff)}) + payload;
}

// What a PNG's header declares.
struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int depth = 0;
  int color_type = -1;  // 0 grey, 2 RGB, 4 grey + alpha, 6 RGBA
};

inline bool is_png(const std::string& b) {
  return b.size() >= 33 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

inline PngHeader png_header(const std::string& b) {
  auto u32 = [&](std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(b[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) |
           static_cast<unsigned char>(b[at + 3]);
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
    return samples.at(
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
            static_cast<std::size_t>(channels) +
        static_cast<std::size_t>(c));
  }
};

namespace detail {
struct PngSource {
  const std::string* bytes;
  std::size_t pos;
};
inline void png_source_read(png_structp png, png_bytep out, png_size_t len) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->bytes->size() - src->pos < len) png_error(png, "short");
  std::copy_n(src->bytes->data() + src->pos, len, reinterpret_cast<char*>(out));
  src->pos += len;
}
inline bool read_png(const std::string& b, Decoded* d, std::vector<std::vector<unsigned char>>* rows) {
  PngSource src{&b, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &src, png_source_read);
  png_read_info(png, info);
  d->width = static_cast<int>(png_get_image_width(png, info));
  d->height = static_cast<int>(png_get_image_height(png, info));
  d->channels = png_get_channels(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE || depth < 8)
    png_error(png, "not a plain layout");
  rows->assign(static_cast<std::size_t>(d->height), std::vector<unsigned char>(png_get_rowbytes(png, info)));
  for (auto& row : *rows) png_read_row(png, row.data(), nullptr);
  for (const auto& row : *rows) {
    for (std::size_t i = 0; i < row.size(); i += static_cast<std::size_t>(depth / 8)) {
      d->samples.push_back(depth == 16 ? static_cast<std::uint16_t>(row[i] << 8 | row[i + 1]) : row[i]);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}
}  // namespace detail

// The samples of a plain PNG (grey, grey + alpha, RGB, RGBA; 8 or 16 bit) as stored.
inline Decoded decode(const std::string& b) {
  Decoded d;
  std::vector<std::vector<unsigned char>> rows;
  if (!detail::read_png(b, &d, &rows)) throw std::runtime_error("decode");
  return d;
}

}  // namespace hub::test
