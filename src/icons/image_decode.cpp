// PNG and JPEG decoding with libpng and libjpeg, bounded before any pixel is decoded.
//
// Both libraries report errors by longjmp. The functions that call into them (decode_png_into and
// decode_jpeg_into) hold no objects with destructors, and write their results only through a Pixels
// that lives in the caller's frame, so a jump skips nothing that needed cleaning up.

#include "icons/image_decode.h"

#include <jpeglib.h>
#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>

#include "icons/icon_cache.h"

namespace hub::icon_decode {

namespace {

bool side_ok(std::uint64_t side, const Limits& limits) {
  return side > 0 && side <= limits.max_side;
}

// Sets out to a w x h image of the given layout when it stays within the limits, and allocates its
// samples unless neither side is longer than decode_above. The buffer is left uninitialised: decoding
// writes every byte of it. Sides come from a header (PNG allows 2^31 - 1, JPEG 65,535), so their product
// with the bytes of a pixel (8 at most) fits into 64 bits.
bool allocate(Pixels* out, std::uint64_t w, std::uint64_t h, int channels, int depth, int decode_above,
              const Limits& limits) noexcept {
  if (!side_ok(w, limits) || !side_ok(h, limits) || w > 0x7fffffff || h > 0x7fffffff || channels < 1 ||
      channels > 4 || (depth != 8 && depth != 16)) {
    return false;
  }
  const std::uint64_t size =
      w * h * static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(depth / 8);
  if (size > limits.max_bytes) return false;
  const auto above = static_cast<std::uint64_t>(decode_above < 0 ? 0 : decode_above);
  if (w > above || h > above) {
    out->samples.reset(new (std::nothrow) std::uint8_t[size]);
    if (!out->samples) return false;
  }
  out->width = static_cast<int>(w);
  out->height = static_cast<int>(h);
  out->channels = channels;
  out->depth = depth;
  out->size = static_cast<std::size_t>(size);
  return true;
}

// ---- PNG ----

struct PngInput {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos;
};

void png_read_input(png_structp png, png_bytep out, png_size_t len) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (len > in->size - in->pos) png_error(png, "unexpected end of data");
  std::memcpy(out, in->data + in->pos, len);
  in->pos += len;
}

[[noreturn]] void png_fail(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void png_ignore_warning(png_structp, png_const_charp) {}

bool decode_png_into(PngInput* in, Layout layout, int decode_above, const Limits* limits, Pixels* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_ignore_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // libpng refuses a larger header itself, any ancillary chunk that would need more memory, and more
  // than a few stored ancillary chunks (texts, suggested palettes, unknown chunks).
  const auto max_side =
      static_cast<png_uint_32>(limits->max_side < 0x7fffffff ? limits->max_side : 0x7fffffff);
  png_set_user_limits(png, max_side, max_side);
  png_set_chunk_malloc_max(png, ICON_MAX_PNG_CHUNK_BYTES);
  png_set_chunk_cache_max(png, 128);
  png_set_read_fn(png, in, png_read_input);
  png_read_info(png, info);

  const int color_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (layout == Layout::Rgba8) {
    if (bit_depth == 16) png_set_strip_16(png);
    if ((color_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if ((color_type & PNG_COLOR_MASK_ALPHA) == 0) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  } else if (bit_depth == 16 && std::endian::native == std::endian::little) {
    png_set_swap(png);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const int channels = png_get_channels(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool ok = allocate(out, png_get_image_width(png, info), png_get_image_height(png, info), channels,
                           depth, decode_above, *limits);
  if (!ok || !out->samples) {  // past the limits, or only the header was asked for
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
  }
  const std::size_t stride = out->size / static_cast<std::size_t>(out->height);
  if (png_get_rowbytes(png, info) != stride) png_error(png, "unexpected row size");
  // An interlaced image is read once per pass; each pass fills in its own pixels of every row.
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < out->height; ++y) {
      png_read_row(png, out->samples.get() + static_cast<std::size_t>(y) * stride, nullptr);
    }
  }
  // Whatever follows the image data is not read.
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- JPEG ----

struct JpegFailure {
  jpeg_error_mgr mgr;  // first: libjpeg hands this back as cinfo->err
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1);
}

// Warnings (level -1) report corrupt data, such as an image cut short that libjpeg would fill in with
// grey: the decode ends there. Trace messages are dropped.
void jpeg_message(j_common_ptr cinfo, int level) {
  if (level < 0) jpeg_fail(cinfo);
}
void jpeg_no_output(j_common_ptr) {}

void jpeg_check_scans(j_common_ptr cinfo) {
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > ICON_MAX_JPEG_SCANS) {
    jpeg_fail(cinfo);
  }
}

// CMYK as libjpeg gives it (Adobe's inverted form, YCCK already converted) to RGB or RGBA, in place.
void cmyk_to_rgb(Pixels* px, bool alpha) {
  const std::size_t n = static_cast<std::size_t>(px->width) * static_cast<std::size_t>(px->height);
  std::uint8_t* p = px->samples.get();
  const std::size_t step = alpha ? 4 : 3;
  for (std::size_t i = 0; p != nullptr && i < n; ++i) {
    const unsigned k = p[i * 4 + 3];
    const unsigned c = p[i * 4];
    const unsigned m = p[i * 4 + 1];
    const unsigned y = p[i * 4 + 2];
    std::uint8_t* d = p + i * step;
    d[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    d[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    d[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    if (alpha) d[3] = 255;
  }
  px->channels = alpha ? 4 : 3;
  px->size = n * step;
}

bool decode_jpeg_into(const unsigned char* data, std::size_t size, Layout layout, int decode_above,
                      const Limits* limits, Pixels* out, bool* cmyk) {
  jpeg_decompress_struct cinfo;
  JpegFailure err;
  jpeg_progress_mgr progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  std::memset(&progress, 0, sizeof progress);
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_message;
  err.mgr.output_message = jpeg_no_output;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // The whole-image buffers of progressive and multi-scan files count against the same budget; past it
  // libjpeg would need a backing store, which it does not have, and fails.
  cinfo.mem->max_memory_to_use = static_cast<long>(ICON_MAX_DECODED_BYTES);
  progress.progress_monitor = jpeg_check_scans;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) jpeg_fail(reinterpret_cast<j_common_ptr>(&cinfo));
  if (!side_ok(cinfo.image_width, *limits) || !side_ok(cinfo.image_height, *limits))
    jpeg_fail(reinterpret_cast<j_common_ptr>(&cinfo));

  const bool rgba = layout == Layout::Rgba8;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo.out_color_space = rgba ? JCS_EXT_RGBA : JCS_GRAYSCALE;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      cinfo.out_color_space = rgba ? JCS_EXT_RGBA : JCS_RGB;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK;
      *cmyk = true;
      break;
    default:
      jpeg_fail(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  jpeg_calc_output_dimensions(&cinfo);
  const bool ok = allocate(out, cinfo.output_width, cinfo.output_height, cinfo.output_components, 8,
                           decode_above, *limits);
  if (!ok || !out->samples) {  // past the limits, or only the header was asked for
    jpeg_destroy_decompress(&cinfo);
    return ok;
  }
  jpeg_start_decompress(&cinfo);
  if (static_cast<int>(cinfo.output_width) != out->width ||
      static_cast<int>(cinfo.output_height) != out->height || cinfo.output_components != out->channels) {
    jpeg_fail(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  const std::size_t stride = static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->channels);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->samples.get() + static_cast<std::size_t>(cinfo.output_scanline) * stride;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) jpeg_fail(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  // Whatever follows the last scan line is not read.
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool is_png(std::string_view b) {
  return b.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(b.data()), 0, 8) == 0;
}
bool is_jpeg(std::string_view b) {
  return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xff &&
         static_cast<unsigned char>(b[1]) == 0xd8 && static_cast<unsigned char>(b[2]) == 0xff;
}

}  // namespace

std::optional<Pixels> decode(std::string_view bytes, Layout layout, int decode_above, Limits limits) {
  Pixels px;
  if (is_png(bytes)) {
    PngInput in{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    if (!decode_png_into(&in, layout, decode_above, &limits, &px)) return std::nullopt;
    return px;
  }
  if (is_jpeg(bytes)) {
    bool cmyk = false;
    if (!decode_jpeg_into(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), layout,
                          decode_above, &limits, &px, &cmyk)) {
      return std::nullopt;
    }
    if (cmyk) cmyk_to_rgb(&px, layout == Layout::Rgba8);
    return px;
  }
  return std::nullopt;
}

}  // namespace hub::icon_decode
