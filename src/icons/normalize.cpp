// normalize_icon and load_icon_image: decoding through icon_decode (libpng, libjpeg), area-average
// shrinking, PNG encoding with libpng, and the images loaded for rows, shared by equal files.

#include <png.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "icons/icon_cache.h"
#include "icons/image_decode.h"
#include "logging/log.h"
#include "platform/regular_file.h"

namespace hub {

namespace {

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
// premultiplying alpha. Each source row is averaged horizontally, then added with its vertical weight
// into the target rows that it overlaps, so nothing of source height is kept besides the source.
// Samples are read from bytes (16-bit ones in host byte order) so that the decoded buffer is never
// accessed as another type.
template <class T>
T load_sample(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
std::vector<T> area_average(const std::uint8_t* src, int sw, int sh, int channels, int dw, int dh) {
  const std::vector<Taps> tx = area_taps(sw, dw);
  const std::vector<Taps> ty = area_taps(sh, dh);
  const auto c = static_cast<std::size_t>(channels);
  const std::size_t row_len = static_cast<std::size_t>(dw) * c;
  std::vector<double> acc(static_cast<std::size_t>(dh) * row_len, 0.0);
  std::vector<double> line(row_len);
  std::size_t first_target = 0;  // the first target row whose span reaches the current source row
  for (int y = 0; y < sh; ++y) {
    const std::uint8_t* row =
        src + static_cast<std::size_t>(y) * static_cast<std::size_t>(sw) * c * sizeof(T);
    std::fill(line.begin(), line.end(), 0.0);
    for (int x = 0; x < dw; ++x) {
      const Taps& tap = tx[static_cast<std::size_t>(x)];
      for (std::size_t i = 0; i < tap.weights.size(); ++i) {
        const std::uint8_t* px = row + (static_cast<std::size_t>(tap.first) + i) * c * sizeof(T);
        for (std::size_t k = 0; k < c; ++k) {
          line[static_cast<std::size_t>(x) * c + k] += tap.weights[i] * load_sample<T>(px + k * sizeof(T));
        }
      }
    }
    const auto sy = static_cast<std::size_t>(y);
    while (first_target < ty.size() &&
           static_cast<std::size_t>(ty[first_target].first) + ty[first_target].weights.size() <= sy) {
      ++first_target;
    }
    for (std::size_t t = first_target; t < ty.size() && static_cast<std::size_t>(ty[t].first) <= sy; ++t) {
      const double w = ty[t].weights[sy - static_cast<std::size_t>(ty[t].first)];
      double* out = acc.data() + t * row_len;
      for (std::size_t k = 0; k < row_len; ++k) out[k] += w * line[k];
    }
  }
  constexpr double MAX = static_cast<double>(std::numeric_limits<T>::max());
  std::vector<T> dst(acc.size());
  for (std::size_t k = 0; k < acc.size(); ++k)
    dst[k] = static_cast<T>(std::lround(std::clamp(acc[k], 0.0, MAX)));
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

[[noreturn]] void png_fail(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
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
  const std::size_t stride =
      static_cast<std::size_t>(w) * static_cast<std::size_t>(channels) * static_cast<std::size_t>(depth / 8);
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

}  // namespace

std::optional<std::string> normalize_icon(std::string_view bytes) {
  // An image that is small enough is kept as it is: only its header is read.
  std::optional<icon_decode::Pixels> px =
      icon_decode::decode(bytes, icon_decode::Layout::AsStored, ICON_SIZE);
  if (!px) {
    // Not decoded. Kept when it is no image at all (which no row can show either); refused when its
    // header declares an image larger than a row icon, which could not be shrunk.
    const std::optional<icon_decode::Pixels> declared =
        icon_decode::decode(bytes, icon_decode::Layout::AsStored, INT_MAX, icon_decode::ANY_SIZE);
    if (declared && (declared->width > ICON_SIZE || declared->height > ICON_SIZE)) return std::nullopt;
    return std::string(bytes);
  }
  if (!px->samples) return std::string(bytes);

  const auto [dw, dh] = shrunk_size(px->width, px->height);
  PngOut out;
  bool encoded = false;
  if (px->depth == 16) {
    const std::vector<std::uint16_t> small =
        area_average<std::uint16_t>(px->samples.get(), px->width, px->height, px->channels, dw, dh);
    px->samples.reset();
    encoded =
        encode_png(&out, dw, dh, px->channels, 16, reinterpret_cast<const unsigned char*>(small.data()));
  } else {
    const std::vector<std::uint8_t> small =
        area_average<std::uint8_t>(px->samples.get(), px->width, px->height, px->channels, dw, dh);
    px->samples.reset();
    encoded = encode_png(&out, dw, dh, px->channels, 8, small.data());
  }
  if (!encoded) return std::nullopt;
  return std::move(out.bytes);
}

namespace {

std::optional<Image> decode_icon(const std::string& bytes) {
  // Nothing larger than a row icon is decoded: the header says first.
  const icon_decode::Limits row{ICON_SIZE, ROW_ICON_MAX_BYTES};
  std::optional<icon_decode::Pixels> px = icon_decode::decode(bytes, icon_decode::Layout::Rgba8, 0, row);
  if (!px || !px->samples || px->channels != 4 || px->depth != 8) return std::nullopt;
  Image image;
  image.width = px->width;
  image.height = px->height;
  image.rgba =
      std::make_shared<const std::vector<std::uint8_t>>(px->samples.get(), px->samples.get() + px->size);
  return image;
}

// The images loaded so far, by their file's bytes, while any row still holds them: files with the same
// bytes (every application that shows the default icon, every refresh's icon of one application) give
// one image, decoded once. Bytes are told apart by a keyed 128-bit SipHash (the key is drawn per
// process, so no file can be made to match another's).
class LoadedImages {
 public:
  std::optional<Image> load(const std::string& bytes) {
    Key key{};
    crypto_shorthash_siphashx24(key.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                bytes.size(), key_.data());
    {
      std::lock_guard lock(mu_);
      if (const auto it = images_.find(key); it != images_.end()) {
        if (auto pixels = it->second.rgba.lock())
          return Image{it->second.width, it->second.height, std::move(pixels)};
      }
    }
    std::optional<Image> image = decode_icon(bytes);
    if (!image) return std::nullopt;
    std::lock_guard lock(mu_);
    if (images_.size() >= prune_at_) {
      std::erase_if(images_, [](const auto& entry) { return entry.second.rgba.expired(); });
      prune_at_ = std::max<std::size_t>(64, 2 * images_.size());
    }
    images_[key] = Held{image->width, image->height, image->rgba};
    return image;
  }

  static LoadedImages& instance() {
    static LoadedImages images;
    return images;
  }

 private:
  using Key = std::array<unsigned char, crypto_shorthash_siphashx24_BYTES>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      std::size_t h;
      std::memcpy(&h, k.data(), sizeof h);
      return h;
    }
  };
  struct Held {
    int width = 0;
    int height = 0;
    std::weak_ptr<const std::vector<std::uint8_t>> rgba;
  };

  LoadedImages() {
    if (sodium_init() < 0) log::fatal("libsodium could not be initialised");
    randombytes_buf(key_.data(), key_.size());
  }

  std::array<unsigned char, crypto_shorthash_siphashx24_KEYBYTES> key_{};
  std::mutex mu_;
  std::unordered_map<Key, Held, KeyHash> images_;
  std::size_t prune_at_ = 64;
};

}  // namespace

std::optional<Image> load_icon_image(const std::filesystem::path& path) {
  // Read only when it is a regular file: something else planted at the name (a FIFO) would block.
  const std::optional<std::string> bytes = platform::read_regular_file(path, ICON_MAX_BYTES);
  if (!bytes) return std::nullopt;
  return LoadedImages::instance().load(*bytes);
}

}  // namespace hub
