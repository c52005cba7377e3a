// normalize_icon and load_icon_image: decoding with stb_image, area-average shrinking, PNG encoding
// with libpng.

#include <png.h>
#include <stb_image.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "icons/icon_cache.h"

namespace hub {

namespace {

struct StbFree {
  void operator()(void* p) const noexcept { stbi_image_free(p); }
};

// One target pixel's share of the source: source index first + i with weight weights[i].
struct Taps {
  int first = 0;
  std::vector<double> weights;
};

// Area averaging along one axis: target pixel t covers the source span [t * s, (t + 1) * s) with
// s = src / dst; every source pixel counts by the length of its overlap with that span.
std::vector<Taps> area_taps(int src, int dst) {
  std::vector<Taps> taps(static_cast<std::size_t>(dst));
  const double scale = static_cast<double>(src) / dst;
  for (int t = 0; t < dst; ++t) {
    const double start = t * scale;
    const double end = t + 1 == dst ? src : (t + 1) * scale;
    const int first = std::clamp(static_cast<int>(std::floor(start)), 0, src - 1);
    const int last = std::clamp(static_cast<int>(std::ceil(end)) - 1, first, src - 1);
    Taps& tap = taps[static_cast<std::size_t>(t)];
    tap.first = first;
    double sum = 0;
    for (int s = first; s <= last; ++s) {
      const double w = std::max(0.0, std::min(end, s + 1.0) - std::max(start, static_cast<double>(s)));
      tap.weights.push_back(w);
      sum += w;
    }
    for (double& w : tap.weights) w /= sum;
  }
  return taps;
}

// Shrinks interleaved samples (channels per pixel) from sw x sh to dw x dh, per channel, without
// premultiplying alpha.
template <class T>
std::vector<T> area_average(const T* src, int sw, int sh, int channels, int dw, int dh) {
  const std::vector<Taps> tx = area_taps(sw, dw);
  const std::vector<Taps> ty = area_taps(sh, dh);
  const auto c = static_cast<std::size_t>(channels);
  // Horizontal pass into dw x sh, then vertical pass into dw x dh.
  std::vector<double> mid(static_cast<std::size_t>(dw) * static_cast<std::size_t>(sh) * c, 0.0);
  for (int y = 0; y < sh; ++y) {
    const T* row = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(sw) * c;
    double* out = mid.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(dw) * c;
    for (int x = 0; x < dw; ++x) {
      const Taps& tap = tx[static_cast<std::size_t>(x)];
      for (std::size_t i = 0; i < tap.weights.size(); ++i) {
        const T* px = row + (static_cast<std::size_t>(tap.first) + i) * c;
        for (std::size_t k = 0; k < c; ++k) out[static_cast<std::size_t>(x) * c + k] += tap.weights[i] * px[k];
      }
    }
  }
  constexpr double MAX = static_cast<double>(std::numeric_limits<T>::max());
  const std::size_t row_len = static_cast<std::size_t>(dw) * c;
  std::vector<T> dst(static_cast<std::size_t>(dh) * row_len);
  std::vector<double> acc(row_len);
  for (int y = 0; y < dh; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0);
    const Taps& tap = ty[static_cast<std::size_t>(y)];
    for (std::size_t i = 0; i < tap.weights.size(); ++i) {
      const double* in = mid.data() + (static_cast<std::size_t>(tap.first) + i) * row_len;
      for (std::size_t k = 0; k < row_len; ++k) acc[k] += tap.weights[i] * in[k];
    }
    T* out = dst.data() + static_cast<std::size_t>(y) * row_len;
    for (std::size_t k = 0; k < row_len; ++k) {
      out[k] = static_cast<T>(std::lround(std::clamp(acc[k], 0.0, MAX)));
    }
  }
  return dst;
}

struct PngOut {
  std::string bytes;
};

void png_write_data(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    out->bytes.append(reinterpret_cast<const char*>(data), len);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) png_error(png, "out of memory");
}

void png_flush_data(png_structp) {}

[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warn(png_structp, png_const_charp) {}

// Encodes interleaved samples as PNG; 16-bit samples are in host byte order. False on failure.
// Kept free of objects with destructors: libpng reports errors by longjmp.
bool encode_png(PngOut* out, int w, int h, int channels, int depth, const unsigned char* pixels) {
  static constexpr int COLOR_TYPES[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                        PNG_COLOR_TYPE_RGB_ALPHA};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_warn);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, png_write_data, png_flush_data);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth,
               COLOR_TYPES[channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  const std::size_t stride = static_cast<std::size_t>(w) * static_cast<std::size_t>(channels) *
                             static_cast<std::size_t>(depth / 8);
  for (int y = 0; y < h; ++y) {
    png_write_row(png, const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * stride));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The target size for a w x h image that is larger than ICON_SIZE on a side.
std::pair<int, int> shrunk_size(int w, int h) {
  const double r = std::min(static_cast<double>(ICON_SIZE) / w, static_cast<double>(ICON_SIZE) / h);
  const auto side = [r](int s) { return static_cast<int>(std::max(1L, std::lround(s * r))); };
  return {side(w), side(h)};
}

// The whole file; none when it cannot be opened or read (a folder, for one). istream::read turns the
// stream buffer's read errors into badbit instead of letting them escape.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    out.append(buf, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return out;
}

bool size_ok(int w, int h) {
  return w > 0 && h > 0 && w <= ICON_MAX_DECODE_SIDE && h <= ICON_MAX_DECODE_SIDE;
}

}  // namespace

std::string normalize_icon(std::string_view bytes) {
  std::string input(bytes);
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return input;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());

  int w = 0;
  int h = 0;
  int channels = 0;
  if (stbi_info_from_memory(data, len, &w, &h, &channels) == 0) return input;
  if (w <= ICON_SIZE && h <= ICON_SIZE) return input;
  // A declared size this large is refused before anything is allocated for it.
  if (!size_ok(w, h)) return input;

  const auto [dw, dh] = shrunk_size(w, h);
  PngOut out;
  bool encoded = false;
  if (stbi_is_16_bit_from_memory(data, len) != 0) {
    std::unique_ptr<stbi_us, StbFree> px(stbi_load_16_from_memory(data, len, &w, &h, &channels, 0));
    if (!px || channels < 1 || channels > 4) return input;
    const std::vector<std::uint16_t> small = area_average<std::uint16_t>(px.get(), w, h, channels, dw, dh);
    encoded = encode_png(&out, dw, dh, channels, 16, reinterpret_cast<const unsigned char*>(small.data()));
  } else {
    std::unique_ptr<stbi_uc, StbFree> px(stbi_load_from_memory(data, len, &w, &h, &channels, 0));
    if (!px || channels < 1 || channels > 4) return input;
    const std::vector<std::uint8_t> small = area_average<std::uint8_t>(px.get(), w, h, channels, dw, dh);
    encoded = encode_png(&out, dw, dh, channels, 8, small.data());
  }
  if (!encoded) return input;
  return std::move(out.bytes);
}

std::optional<Image> load_icon_image(const std::filesystem::path& path) {
  const std::optional<std::string> read = read_file(path);
  if (!read || read->empty() || read->size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const std::string& bytes = *read;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  int w = 0;
  int h = 0;
  int channels = 0;
  if (stbi_info_from_memory(data, len, &w, &h, &channels) == 0 || !size_ok(w, h)) return std::nullopt;
  std::unique_ptr<stbi_uc, StbFree> px(stbi_load_from_memory(data, len, &w, &h, &channels, 4));
  if (!px) return std::nullopt;
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  Image image;
  image.width = w;
  image.height = h;
  image.rgba = std::make_shared<const std::vector<std::uint8_t>>(px.get(), px.get() + n);
  return image;
}

}  // namespace hub
