#pragma once
// Decoding of icon bytes, which come from outside: PNG through libpng and JPEG through libjpeg, and
// nothing else (every other format is undecodable). Library errors and corrupt-data warnings end the
// decode with a failure, never the process. A decode is bounded from the image's header before any
// pixel is decoded: sides up to ICON_MAX_DECODE_SIDE and decoded samples up to ICON_MAX_DECODED_BYTES;
// a JPEG may have at most ICON_MAX_JPEG_SCANS scans and libjpeg's own buffers are held to the budget.
// A caller may ask for tighter limits (the row loader does) or, to read a header only, none.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "icons/icon_cache.h"

namespace hub::icon_decode {

// Most scans a JPEG may have; each scan of a progressive JPEG passes over the whole image again.
inline constexpr int ICON_MAX_JPEG_SCANS = 100;
// Largest ancillary PNG chunk (text, colour profile) libpng may allocate, after decompression.
inline constexpr std::size_t ICON_MAX_PNG_CHUNK_BYTES = 1024u * 1024u;

enum class Layout {
  // The image's own samples: grey, grey + alpha, RGB or RGBA at 8 or 16 bits. A palette is expanded to
  // RGB (RGBA with transparency), grey of 1, 2 or 4 bits to 8 bits, a transparent colour to alpha;
  // CMYK JPEG becomes RGB.
  AsStored,
  // 8-bit RGBA (16-bit samples keep their high byte, alpha is 255 where the image has none).
  Rgba8,
};

struct Pixels {
  int width = 0;
  int height = 0;
  int channels = 0;      // 1 to 4
  int depth = 0;         // 8 or 16 bits per sample; 16-bit samples in host byte order
  std::size_t size = 0;  // bytes in samples: width * height * channels * depth / 8, rows unpadded
  std::unique_ptr<std::uint8_t[]> samples;  // null when only the header was read
};

// What one decode may take on, checked from the image's header before any pixel is decoded.
struct Limits {
  std::uint64_t max_side = ICON_MAX_DECODE_SIDE;     // the longest side
  std::uint64_t max_bytes = ICON_MAX_DECODED_BYTES;  // the decoded samples
};
// No limit but the formats' own: for reading a header only.
inline constexpr Limits ANY_SIZE{~std::uint64_t{0}, ~std::uint64_t{0}};

// The decoded image; none for anything that is not a PNG or JPEG within the limits. When neither side
// is longer than decode_above, only the header is read: the result has the image's size and layout and
// no samples.
std::optional<Pixels> decode(std::string_view bytes, Layout layout, int decode_above = 0, Limits limits = {});

}  // namespace hub::icon_decode
