/*
 * Tests normalize_icon and load_icon_image, building every fixture at run time through
 * image_fixtures.h and hand-built byte strings. normalize_icon must return the input unchanged
 * when it is small or not a recognised image. It gives a shrunk PNG of at most 128 on a side when
 * it can decode a larger one. It gives nullopt when a large image cannot be decoded, has too many
 * scans or exceeds the 64 MiB decoded budget. load_icon_image reads a file into 8-bit RGBA or
 * gives nothing, and files with identical bytes share one decoded buffer.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "icons/icon_cache.h"
#include "image_fixtures.h"
#include "support/linux_only.h"

namespace hub {
namespace {

using test::decode;
using test::Decoded;
using test::make_flat_png;
using test::make_jpeg;
using test::make_png;
using test::png_header;

// Builds a one-sample pixel for grey fixtures; make_png reads only as many samples as the channel
// count asks for.
std::vector<std::uint16_t> grey(std::uint16_t v) {
  return {v};
}

TEST(NormalizeIcon, ShrinksToFitKeepingAspectRatio) {
  struct Case {
    int w, h;
    std::uint32_t want_w, want_h;
  };
  // The longer side becomes 128 and the other scales with it. For example, 256 x 64 gives 64 x 128
  // / 256 = 32, and 129 x 10 gives 9.92, which becomes 10. A side never drops below 1, as 1000 x 1
  // and 1 x 1000 show.
  const Case cases[] = {
      {256, 64, 128, 32},   {1000, 1, 128, 1}, {1, 1000, 1, 128},
      {129, 10, 128, 10},   {256, 5, 128, 3},  // 2.5 rounds away from zero
      {300, 300, 128, 128}, {8192, 1, 128, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // Calling value() throws when normalize_icon refuses, so every size listed here, 8192 x 1
    // included, must be accepted.
    const std::string out =
        normalize_icon(make_png(c.w, c.h, 1, 8, [](int, int) { return grey(90); })).value();
    const auto hdr = png_header(out);
    EXPECT_EQ(hdr.width, c.want_w);
    EXPECT_EQ(hdr.height, c.want_h);
    const Decoded d = decode(out);
    // A flat source must stay flat, so both corners must read the original 90 with no edge
    // darkening.
    EXPECT_EQ(d.at(0, 0, 0), 90);
    EXPECT_EQ(d.at(d.width - 1, d.height - 1, 0), 90);
  }
}

TEST(NormalizeIcon, AveragesTheSourceAreaOfEachTargetPixel) {
  // 256 x 64 RGBA: every 2 x 2 block holds four different pixels; each target pixel is their mean.
  const auto px = [](int x, int y) -> std::vector<std::uint16_t> {
    // The value k numbers the four positions of a 2 x 2 block. Halving aligns with these blocks,
    // so each target pixel sees exactly one of each.
    const int k = (x % 2) + 2 * (y % 2);
    const std::uint16_t v[4] = {0, 100, 200, 40};
    // Red averages to (0 + 100 + 200 + 40) / 4 = 85 and green to 255 - 85 = 170. Blue is x / 2,
    // constant within a block, so target column x must read back x.
    return {v[k], static_cast<std::uint16_t>(255 - v[k]), static_cast<std::uint16_t>(x / 2 % 256), 255};
  };
  const std::string out = normalize_icon(make_png(256, 64, 4, 8, px)).value();
  const auto hdr = png_header(out);
  ASSERT_EQ(hdr.width, 128u);
  ASSERT_EQ(hdr.height, 32u);
  EXPECT_EQ(hdr.depth, 8);
  EXPECT_EQ(hdr.color_type, 6);
  const Decoded d = decode(out);
  for (int x : {0, 1, 57, 127}) {
    for (int y : {0, 13, 31}) {
      EXPECT_EQ(d.at(x, y, 0), 85);
      EXPECT_EQ(d.at(x, y, 1), 170);
      EXPECT_EQ(d.at(x, y, 2), x);
      EXPECT_EQ(d.at(x, y, 3), 255);
    }
  }
}

TEST(NormalizeIcon, WeighsSourcePixelsByTheirOverlap) {
  // 1000 x 1 grey: each target pixel covers 7.8125 source pixels.
  // A step at 500 falls on the boundary between target pixels 63 and 64.
  const std::string on_edge =
      normalize_icon(make_png(1000, 1, 1, 8, [](int x, int) { return grey(x < 500 ? 0 : 255); })).value();
  const Decoded a = decode(on_edge);
  ASSERT_EQ(a.width, 128);
  EXPECT_EQ(a.at(63, 0, 0), 0);
  EXPECT_EQ(a.at(64, 0, 0), 255);
  // A step at 504: target pixel 64 covers [500, 507.8125), 4 px of 0 and 3.8125 px of 255 -> 124.4.
  const Decoded b = decode(
      normalize_icon(make_png(1000, 1, 1, 8, [](int x, int) { return grey(x < 504 ? 0 : 255); })).value());
  // With a scale of 1000 / 128 = 7.8125, target 63 covers [492.1875, 500), all below the step, and
  // target 65 starts at 507.8125, all at 255.
  EXPECT_EQ(b.at(63, 0, 0), 0);
  EXPECT_EQ(b.at(64, 0, 0), 124);
  EXPECT_EQ(b.at(65, 0, 0), 255);
}

TEST(NormalizeIcon, KeepsThePixelLayout) {
  struct Case {
    int channels, depth, color_type;
  };
  const Case cases[] = {{1, 8, 0},  {2, 8, 4},  {3, 8, 2},  {4, 8, 6},
                        {1, 16, 0}, {2, 16, 4}, {3, 16, 2}, {4, 16, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.depth) + " bit");
    // Distinct sample values per channel; above 255 at 16 bit, with different high and low bytes.
    const auto px = [&](int x, int) {
      std::vector<std::uint16_t> s;
      for (int k = 0; k < c.channels; ++k) {
        // Samples differ per channel, and the right half (x from 150) adds 0x100 at 16 bit or 10
        // at 8 bit. A swapped byte order, a lost channel or a shifted half therefore shows. The
        // largest value, 0x1234 + 0x3333 + 0x100, stays within 16 bits.
        s.push_back(c.depth == 16 ? static_cast<std::uint16_t>(0x1234 + 0x1111 * k + (x < 150 ? 0 : 0x100))
                                  : static_cast<std::uint16_t>(20 + 50 * k + (x < 150 ? 0 : 10)));
      }
      return s;
    };
    // 300 x 150 shrinks to 128 x 64, with 2.34375 source pixels per target pixel.
    const std::string out = normalize_icon(make_png(300, 150, c.channels, c.depth, px)).value();
    const auto hdr = png_header(out);
    EXPECT_EQ(hdr.width, 128u);
    EXPECT_EQ(hdr.height, 64u);
    EXPECT_EQ(hdr.depth, c.depth);
    EXPECT_EQ(hdr.color_type, c.color_type);
    const Decoded d = decode(out);
    ASSERT_EQ(d.channels, c.channels);
    for (int k = 0; k < c.channels; ++k) {
      // Target 64 starts at 64 x 2.34375 = 150, exactly the step. Column 0 is therefore wholly
      // left half and column 127 wholly right half, and both must come back exact.
      EXPECT_EQ(d.at(0, 10, k), px(0, 0)[static_cast<std::size_t>(k)]);
      EXPECT_EQ(d.at(127, 63, k), px(299, 0)[static_cast<std::size_t>(k)]);
    }
  }
}

TEST(NormalizeIcon, ShrinksALargeJpegToPng) {
  // JPEG is lossy, so the centre is checked within 3. The output must be an RGB PNG (colour type
  // 2) with no alpha added.
  const std::string out = normalize_icon(make_jpeg(256, 64, [](int, int) {
                            return std::vector<std::uint16_t>{200, 100, 50};
                          })).value();
  const auto hdr = png_header(out);
  EXPECT_EQ(hdr.width, 128u);
  EXPECT_EQ(hdr.height, 32u);
  EXPECT_EQ(hdr.color_type, 2);
  const Decoded d = decode(out);
  EXPECT_NEAR(d.at(64, 16, 0), 200, 3);
  EXPECT_NEAR(d.at(64, 16, 2), 50, 3);
}

// A PNG whose header declares w x h while it carries the data of a 1 x 1 image.
std::string with_declared_size(std::string png, std::uint32_t w, std::uint32_t h) {
  // Writes v big-endian at offset at, matching the IHDR width at 16 and height at 20.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  };
  put(16, w);
  put(20, h);
  // The chunk CRC covers the 4 type bytes and the 13 IHDR data bytes, 17 bytes from offset 12. It
  // is stored at offset 29, right after them, so a reader finds the rewritten header consistent.
  const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
  put(29, crc);
  return png;
}

TEST(NormalizeIcon, KeepsSmallImagesAndWhatIsNoImageAndRefusesWhatItCannotShrink) {
  const auto red = [](int, int) { return std::vector<std::uint16_t>{255, 0, 0, 255}; };
  // This real 1 x 1 PNG is given larger declared sizes by with_declared_size.
  const std::string one = make_png(1, 1, 1, 8, [](int, int) { return grey(7); });
  const std::string big = make_png(300, 300, 4, 8, red);
  struct Case {
    const char* what;
    std::string bytes;
    bool kept;  // byte for byte; otherwise refused
  };
  // Images no larger than 128 on a side and bytes that are no image come back as the same string.
  // So does a PNG cut at 20 bytes, which ends before its height is complete. A large declared
  // image whose data is cut or missing is refused.
  const Case cases[] = {
      {"64 x 64 JPEG", make_jpeg(64, 64, red), true},
      {"128 x 128 PNG", make_png(128, 128, 4, 8, red), true},
      {"128 x 1 PNG", make_png(128, 1, 1, 8, [](int, int) { return grey(1); }), true},
      {"not an image", "<html><body>not found</body></html>", true},
      {"empty", "", true},
      {"a PNG cut inside its header", big.substr(0, 20), true},
      {"a 300 x 300 PNG cut after its header", big.substr(0, 60), false},
      {"a 300 x 300 PNG cut in half", big.substr(0, big.size() / 2), false},
      {"declared 9000 x 9000", with_declared_size(one, 9000, 9000), false},
      {"declared 100000 x 2", with_declared_size(one, 100000, 2), false},
      {"real 8193 x 1", make_png(8193, 1, 1, 8, [](int, int) { return grey(3); }), false},
  };
  // Together with the 8192 x 1 case that shrinks above, the real 8193 x 1 PNG places the limit for
  // one side at 8192.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Kept means the exact input string is returned, not a re-encoded image.
    EXPECT_EQ(normalize_icon(c.bytes), c.kept ? std::optional<std::string>(c.bytes) : std::nullopt);
  }
}

// Inputs of the kinds that fuzzing found faults with, and of formats other than PNG and JPEG: each is
// kept byte for byte and gives no image, without crashing or ending the process.
struct Hostile {
  const char* what;
  std::string bytes;
  // Used so that only inputs which read as large are expected to give nullopt instead of their own
  // bytes.
  bool declares_large_image = false;  // its header reads as an image larger than 128 on a side
};

std::string dqt() {
  // Builds an 8-bit quantisation table 0 (first byte zero: precision 0, index 0) of 64 ones,
  // giving the hand-built frames a table to refer to.
  return test::jpeg_segment(0xdb, std::string(1, '\0') + std::string(64, '\x01'));
}

// A grey 8-bit frame header (SOF0, or SOF2 for progressive) of w x h with sampling factors 1 x 1.
std::string grey_sof(int marker, int w, int h) {
  // The payload holds precision 8, the height and then the width big-endian, one component, id 1,
  // sampling 0x11 and quantisation table 0.
  return test::jpeg_segment(marker, test::bytes({8, h >> 8, h & 0xff, w >> 8, w & 0xff, 1, 1, 0x11, 0}));
}

// A Huffman table (class 0 DC, 1 AC) with a single one-bit code for symbol 0.
std::string one_code_dht(int table_class) {
  // The first byte puts the class in the high nibble with table id 0. The 16 counts declare one
  // code of length 1 and none longer, and the single symbol 0 follows.
  std::string payload = test::bytes({table_class << 4, 1});
  payload += std::string(15, '\0');
  payload += '\0';
  return test::jpeg_segment(0xc4, payload);
}

std::string grey_sos(int ss, int se, int ah_al) {
  // The payload holds one component (id 1) using DC and AC tables 0, then the spectral start,
  // spectral end and the Ah:Al successive-approximation byte.
  return test::jpeg_segment(0xda, test::bytes({1, 1, 0, ss, se, ah_al}));
}

std::vector<Hostile> hostile_inputs() {
  // Start-of-image and end-of-image markers wrap each hand-built JPEG.
  const std::string soi = test::bytes({0xff, 0xd8});
  const std::string eoi = test::bytes({0xff, 0xd9});
  std::string bmp = "BM";  // 200 x 2, 24 bit
  auto le32 = [](std::uint32_t v) {
    return test::bytes({static_cast<int>(v & 0xff), static_cast<int>(v >> 8 & 0xff),
                        static_cast<int>(v >> 16 & 0xff), static_cast<int>(v >> 24)});
  };
  // The 14 file-header bytes plus the 40-byte info header put the data at 54. That data is 200 x 2
  // x 3 = 1200 bytes, and 600-byte rows need no padding.
  bmp += le32(54 + 1200) + le32(0) + le32(54) + le32(40) + le32(200) + le32(2) + test::bytes({1, 0, 24, 0}) +
         le32(0) + le32(1200) + le32(2835) + le32(2835) + le32(0) + le32(0) + std::string(1200, '\x40');
  // 32-bit bitfields BMP whose masks are all bits set: a reader that shifts by the mask width overflows.
  std::string bmp_masks = "BM";
  // Compression 3 adds three 4-byte masks after the info header, so the data starts at 54 + 12 =
  // 66 and holds a single 4-byte pixel.
  bmp_masks += le32(66 + 4) + le32(0) + le32(66) + le32(40) + le32(1) + le32(1) + test::bytes({1, 0, 32, 0}) +
               le32(3) + le32(4) + le32(2835) + le32(2835) + le32(0) + le32(0) + le32(0xffffffff) +
               le32(0xffffffff) + le32(0xffffffff) + le32(0x01020304);
  // Table class 0, id 0, with all 16 length counts at 255 declares 16 x 255 = 4080 codes, while
  // only 40 symbol bytes follow.
  std::string dht_overflow_payload = test::bytes({0});
  dht_overflow_payload += std::string(16, '\xff');
  dht_overflow_payload += std::string(40, '\x01');
  // Only the truncated 8192 x 8192 JPEG is marked as declaring a large image. Each other entry,
  // whether a foreign format or a broken JPEG or PNG, must come back unchanged. One frame header,
  // for example, declares 4 components but carries bytes for one.
  return {
      {"16-bit PPM with its 6 sample bytes", std::string("P6\n1 1\n65535\n") + std::string(6, '\x7f')},
      {"16-bit PPM cut after one sample byte", std::string("P6\n1 1\n65535\n") + "\x7f"},
      {"200 x 1 PGM", std::string("P5\n200 1\n255\n") + std::string(200, '\x10')},
      {"200 x 2 BMP", bmp},
      {"BMP with over-wide colour masks", bmp_masks},
      {"GIF header", std::string("GIF89a") + test::bytes({0x00, 0x20, 0x00, 0x20, 0, 0, 0}) + ",;"},
      {"JPEG with a Huffman table of more than 256 codes",
       soi + test::jpeg_segment(0xc4, dht_overflow_payload) + eoi},
      {"JPEG frame header shorter than its component count",
       soi + test::jpeg_segment(0xc0, test::bytes({8, 0, 8, 0, 8, 4, 1, 0x11, 0})) + eoi},
      {"JPEG component with sampling factor 0",
       soi + dqt() + test::jpeg_segment(0xc0, test::bytes({8, 0, 8, 0, 8, 1, 1, 0x00, 0})) + one_code_dht(0) +
           one_code_dht(1) + grey_sos(0, 63, 0) + std::string(8, '\0') + eoi},
      {"JPEG with a quantisation table index past the last",
       soi + test::jpeg_segment(0xdb, std::string(1, '\x07') + std::string(64, '\x01')) + eoi},
      {"JPEG with a 0-pixel-wide frame", soi + dqt() + grey_sof(0xc0, 0, 8) + eoi},
      {"progressive JPEG with a 15-bit point transform", soi + dqt() + grey_sof(0xc2, 8, 8) +
                                                             one_code_dht(0) + grey_sos(0, 0, 0x0f) +
                                                             std::string(8, '\0') + eoi},
      {"JPEG cut before its first scan",
       soi + dqt() + grey_sof(0xc0, 16, 16) + one_code_dht(0) + one_code_dht(1)},
      {"tiny JPEG declaring 8192 x 8192, cut inside its scan",
       soi + dqt() + grey_sof(0xc0, 8192, 8192) + one_code_dht(0) + one_code_dht(1) + grey_sos(0, 63, 0) +
           std::string(4, '\0'),
       true},
      {"JPEG signature only", test::bytes({0xff, 0xd8, 0xff})},
      {"PNG signature only", "\x89PNG\r\n\x1a\n"},
  };
}

TEST(NormalizeIcon, KeepsHostileAndForeignInputsUnchangedUnlessTheyDeclareALargeImage) {
  for (const Hostile& c : hostile_inputs()) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> out = normalize_icon(c.bytes);
    if (c.declares_large_image) {
      EXPECT_EQ(out, std::nullopt);
    } else {
      // Comparing with == inside EXPECT_TRUE means a failure reports the trace and not the
      // optional's binary contents.
      EXPECT_TRUE(out == c.bytes);
    }
  }
}

TEST(NormalizeIcon, RefusesImagesPastTheDecodedSizeBudget) {
  // 64 MiB of decoded samples is the most decoded; a declared size past it is refused from the header,
  // and the image is not kept either.
  const std::size_t budget = 64u << 20;
  // 8-bit RGBA at 4096 x 4096 takes 4096 x 4096 x 4 = 67,108,864 bytes, exactly 64 MiB, so the
  // first case sits on the limit.
  ASSERT_EQ(4096u * 4096u * 4u, budget);
  struct Case {
    const char* what;
    std::string bytes;
    bool decoded;
  };
  // 4097 x 4096 is one row over. The 16-bit case counts 2 bytes per sample: 2897² x 8 =
  // 67,140,872, while 2896² x 8 = 67,094,528 would still fit. The JPEG decodes to 4800 x 4800 x 3
  // = 69,120,000.
  const Case cases[] = {
      {"4096 x 4096 RGBA, exactly the budget", make_flat_png(4096, 4096, 4, 8, 77), true},
      {"4097 x 4096 RGBA", make_flat_png(4097, 4096, 4, 8, 77), false},
      {"2897 x 2897 16-bit RGBA", make_flat_png(2897, 2897, 4, 16, 300), false},
      {"4800 x 4800 RGB JPEG", test::make_flat_jpeg(4800, 4800, {10, 20, 30}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> out = normalize_icon(c.bytes);
    if (c.decoded) {
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(png_header(*out).width, 128u);
      EXPECT_EQ(png_header(*out).height, 128u);
    } else {
      EXPECT_EQ(out, std::nullopt);
    }
  }
}

TEST(NormalizeIcon, DecodesEveryPngAndJpegLayout) {
  const auto cmyk = [](int, int) { return std::vector<std::uint16_t>{255, 128, 0, 255}; };
  const std::vector<png_color> palette = {{200, 100, 50}, {0, 0, 0}};
  struct Case {
    const char* what;
    std::string bytes;
    int color_type;
    std::vector<int> first_pixel;
    int tolerance;
  };
  // Every input is 256 x 64, so each output must be 128 x 32 at 8 bit. A palette becomes RGB, or
  // RGBA when tRNS gives alpha, and a grey JPEG stays grey.
  const Case cases[] = {
      {"interlaced RGBA PNG",
       make_png(
           256, 64, 4, 8,
           [](int, int) {
             return std::vector<std::uint16_t>{1, 2, 3, 4};
           },
           true),
       6,
       {1, 2, 3, 4},
       0},
      {"palette PNG",
       test::make_palette_png(256, 64, palette, {}, [](int, int) { return 0; }),
       2,
       {200, 100, 50},
       0},
      {"palette PNG with transparency",
       test::make_palette_png(256, 64, palette, {90}, [](int, int) { return 0; }),
       6,
       {200, 100, 50, 90},
       0},
      {"grey JPEG",
       make_jpeg(256, 64, [](int, int) { return std::vector<std::uint16_t>{180}; }, {test::JpegKind::Grey}),
       0,
       {180},
       2},
      {"progressive RGB JPEG",
       make_jpeg(256, 64,
                 [](int, int) {
                   return std::vector<std::uint16_t>{200, 100, 50};
                 },
                 {test::JpegKind::Rgb, true}),
       2,
       {200, 100, 50},
       3},
      {"CMYK JPEG", make_jpeg(256, 64, cmyk, {test::JpegKind::Cmyk}), 2, {255, 128, 0}, 3},
      {"progressive grey JPEG of 64 scans",
       make_jpeg(256, 64, [](int, int) { return std::vector<std::uint16_t>{60}; },
                 {test::JpegKind::Grey, true, test::grey_scan_script(64)}),
       0,
       {60},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // value_or("") turns a refusal into an empty string whose header reads as all zeros. The size
    // checks then fail, and the width check below skips decoding.
    const std::string out = normalize_icon(c.bytes).value_or("");
    const auto hdr = png_header(out);
    EXPECT_EQ(hdr.width, 128u);
    EXPECT_EQ(hdr.height, 32u);
    EXPECT_EQ(hdr.depth, 8);
    EXPECT_EQ(hdr.color_type, c.color_type);
    if (hdr.width != 128u) continue;
    const Decoded d = decode(out);
    // The output's channel count must match the expected sample list. The centre pixel is then
    // compared within the case's tolerance, which is 0 for lossless PNG.
    ASSERT_EQ(static_cast<std::size_t>(d.channels), c.first_pixel.size());
    for (int k = 0; k < d.channels; ++k)
      EXPECT_NEAR(d.at(64, 16, k), c.first_pixel[static_cast<std::size_t>(k)], c.tolerance);
  }
}

TEST(NormalizeIcon, RefusesJpegsWithTooManyScans) {
  const auto px = [](int, int) { return std::vector<std::uint16_t>{60}; };
  // A script of 128 scans is refused, while the 64-scan script above decodes.
  const std::string many = make_jpeg(256, 64, px, {test::JpegKind::Grey, true, test::grey_scan_script(128)});
  EXPECT_EQ(normalize_icon(many), std::nullopt);
}

TEST(LoadIconImage, GivesRgbaOrNothing) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "load_icon_image";
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const std::string& bytes) {
    // The temporary ofstream is destroyed at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  const auto grey_png =
      write("grey.png", make_png(3, 2, 1, 8, [](int x, int) { return grey(x == 0 ? 10 : 250); }));
  const std::optional<Image> img = load_icon_image(grey_png);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->width, 3);
  EXPECT_EQ(img->height, 2);
  // Grey expands to RGBA, giving 3 x 2 pixels x 4 bytes. Byte 3 is an alpha of 255, and the second
  // pixel starts at byte 4.
  ASSERT_EQ(img->rgba->size(), 3u * 2u * 4u);
  EXPECT_EQ((*img->rgba)[0], 10);
  EXPECT_EQ((*img->rgba)[3], 255);
  EXPECT_EQ((*img->rgba)[4], 250);

  // A JPEG saved under a .png name still loads, because the format is taken from the bytes.
  const auto jpeg = write("icon.png", make_jpeg(64, 64, [](int, int) {
                            return std::vector<std::uint16_t>{9, 9, 9};
                          }));
  EXPECT_TRUE(load_icon_image(jpeg).has_value());
  EXPECT_FALSE(load_icon_image(write("text.png", "not an image")).has_value());
  EXPECT_FALSE(load_icon_image(write("empty.png", "")).has_value());
  // A 20000 x 20000 declared size over 1 x 1 data gives nothing.
  EXPECT_FALSE(load_icon_image(write("huge.png", with_declared_size(
                                                     make_png(1, 1, 1, 8, [](int, int) { return grey(1); }),
                                                     20000, 20000)))
                   .has_value());
  // A missing path and a directory both give an empty result rather than an error.
  EXPECT_FALSE(load_icon_image(dir / "missing.png").has_value());
  EXPECT_FALSE(load_icon_image(dir).has_value());
}

// Rows whose files hold the same bytes share one image while it is in use; any other bytes, and a file
// changed in place, give an image of their own.
TEST(LoadIconImage, FilesWithTheSameBytesShareOneImage) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "load_icon_shared";
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
    return dir / name;
  };
  const std::string red = make_png(4, 4, 3, 8, [](int, int) {
    return std::vector<std::uint16_t>{200, 0, 0};
  });
  const std::string blue = make_png(4, 4, 3, 8, [](int, int) {
    return std::vector<std::uint16_t>{0, 0, 200};
  });
  const auto a = load_icon_image(write("a.png", red));
  const auto b = load_icon_image(write("b.png", red));
  const auto c = load_icon_image(write("c.png", blue));
  ASSERT_TRUE(a && b && c);
  // rgba is compared as a handle, not by content, so equal file bytes must share one decoded
  // buffer.
  EXPECT_EQ(a->rgba, b->rgba);  // one decoded copy
  EXPECT_TRUE(*a == *b);
  EXPECT_NE(a->rgba, c->rgba);
  EXPECT_EQ((*c->rgba)[2], 200);

  // The same name with other bytes is another image.
  const auto changed = load_icon_image(write("a.png", blue));
  ASSERT_TRUE(changed);
  EXPECT_EQ((*changed->rgba)[0], 0);
  EXPECT_EQ((*changed->rgba)[2], 200);
  EXPECT_EQ((*a->rgba)[0], 200);  // what a row already holds stays as it was

  // Once nothing holds an image, loading its bytes again gives the same pixels afresh.
  const std::vector<std::uint8_t> pixels = *b->rgba;
  std::optional<Image> first = std::move(a);
  first.reset();
  std::optional<Image> second = std::move(b);
  second.reset();
  const std::optional<Image> again = load_icon_image(dir / "b.png");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->rgba, pixels);
}

TEST(LoadIconImage, ConvertsEveryLayoutToRgba8) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "load_icon_layouts";
  std::filesystem::create_directories(dir);
  const std::vector<png_color> palette = {{1, 2, 3}, {4, 5, 6}};
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> rgba;
    int tolerance;
  };
  // 16-bit samples keep their high byte, so 0x1234 becomes 0x12. Palette entries expand to their
  // colour, with alpha from tRNS or 255 when there is none.
  const Case cases[] = {
      {"grey + alpha",
       make_png(2, 2, 2, 8,
                [](int, int) {
                  return std::vector<std::uint16_t>{10, 128};
                }),
       {10, 10, 10, 128},
       0},
      {"16-bit RGB",
       make_png(2, 2, 3, 16,
                [](int, int) {
                  return std::vector<std::uint16_t>{0x1234, 0x5678, 0x9abc};
                }),
       {0x12, 0x56, 0x9a, 255},
       0},
      {"16-bit RGBA",
       make_png(2, 2, 4, 16,
                [](int, int) {
                  return std::vector<std::uint16_t>{0xff00, 0x00ff, 0x8080, 0x4000};
                }),
       {0xff, 0x00, 0x80, 0x40},
       0},
      {"palette", test::make_palette_png(2, 2, palette, {}, [](int, int) { return 1; }), {4, 5, 6, 255}, 0},
      {"palette with transparency",
       test::make_palette_png(2, 2, palette, {50}, [](int, int) { return 0; }),
       {1, 2, 3, 50},
       0},
      {"interlaced RGB",
       make_png(
           9, 9, 3, 8,
           [](int, int) {
             return std::vector<std::uint16_t>{7, 8, 9};
           },
           true),
       {7, 8, 9, 255},
       0},
      {"grey JPEG",
       make_jpeg(16, 16, [](int, int) { return std::vector<std::uint16_t>{200}; }, {test::JpegKind::Grey}),
       {200, 200, 200, 255},
       2},
      {"RGB JPEG",
       make_jpeg(16, 16,
                 [](int, int) {
                   return std::vector<std::uint16_t>{30, 120, 220};
                 }),
       {30, 120, 220, 255},
       3},
      {"CMYK JPEG",
       make_jpeg(16, 16,
                 [](int, int) {
                   return std::vector<std::uint16_t>{255, 128, 0, 255};
                 },
                 {test::JpegKind::Cmyk}),
       {255, 128, 0, 255},
       3},
  };
  // A counter gives each case its own file, so no case can read the bytes of another.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path p = dir / ("icon" + std::to_string(n++) + ".png");
    std::ofstream(p, std::ios::binary) << c.bytes;
    const std::optional<Image> img = load_icon_image(p);
    ASSERT_TRUE(img.has_value());
    // With a width above 1, the first and last pixels are different positions, and both must match
    // the same flat colour.
    ASSERT_GT(img->width, 1);
    ASSERT_EQ(img->rgba->size(),
              static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->height) * 4u);
    const std::size_t last = img->rgba->size() - 4;
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR((*img->rgba)[k], c.rgba[k], c.tolerance);
      EXPECT_NEAR((*img->rgba)[last + k], c.rgba[k], c.tolerance);
    }
  }
}

TEST(LoadIconImage, RefusesHostileForeignAndOverBudgetFiles) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "load_icon_hostile";
  std::filesystem::create_directories(dir);
  std::vector<Hostile> cases = hostile_inputs();
  // Loaded as 8-bit RGBA, 4097 x 4096 grey passes the 64 MiB budget.
  cases.push_back({"4097 x 4096 grey PNG", make_flat_png(4097, 4096, 1, 8, 5)});
  // A readable PNG followed by padding that takes the file past the 8 MiB byte cap.
  std::string padded = make_png(2, 2, 1, 8, [](int, int) { return grey(9); });
  // The file totals 8 x 1024 x 1024 + 1 = 8,388,609 bytes, one past the cap, while the PNG at its
  // start is a readable 2 x 2 image.
  padded += std::string(8u * 1024u * 1024u + 1 - padded.size(), '\0');
  cases.push_back({"file past the byte cap", padded});
  int n = 0;
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path p = dir / ("icon" + std::to_string(n++) + ".png");
    std::ofstream(p, std::ios::binary) << c.bytes;
    // Unlike normalize_icon, nothing is kept unchanged here: every hostile, foreign or oversized
    // file must load as nothing.
    EXPECT_FALSE(load_icon_image(p).has_value());
  }
}

TEST(LoadIconImage, DecodesNothingLargerThanARowIcon) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "load_icon_budget";
  std::filesystem::create_directories(dir);
  struct Case {
    const char* what;
    std::string bytes;
    bool loaded;
  };
  const auto shade = [](int, int) { return std::vector<std::uint16_t>{40, 50, 60, 70}; };
  // The cases check each side at 128 and 129 for PNG and JPEG. shade gives four samples, and a
  // grey fixture uses only the first.
  const Case cases[] = {
      {"128 x 128 RGBA", make_png(128, 128, 4, 8, shade), true},
      {"128 x 1 16-bit grey", make_png(128, 1, 1, 16, shade), true},
      {"128 x 128 JPEG", make_jpeg(128, 128, shade), true},
      {"129 x 1 grey", make_png(129, 1, 1, 8, shade), false},
      {"1 x 129 RGBA", make_png(1, 129, 4, 8, shade), false},
      {"129 x 129 JPEG", make_jpeg(129, 129, shade), false},
      // 130 KB that decode to 64 MiB of 8-bit RGBA.
      {"4096 x 4096 16-bit RGBA", make_flat_png(4096, 4096, 4, 16, 0x4000), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path p = dir / ("icon" + std::to_string(n++) + ".png");
    std::ofstream(p, std::ios::binary) << c.bytes;
    const std::optional<Image> img = load_icon_image(p);
    EXPECT_EQ(img.has_value(), c.loaded);
    if (img) {
      // Whatever loads must fit within ICON_SIZE on its longer side.
      EXPECT_LE(std::max(img->width, img->height), ICON_SIZE);
    }
  }
}

// Something planted at an icon's name that is not a file is not read at all: a FIFO would block.
TEST(LoadIconImage, AFifoAtAnIconsNameIsNotRead) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "load_icon_fifo";
  std::filesystem::create_directories(dir);
  const std::filesystem::path fifo = dir / "fifo.png";
  std::filesystem::remove(fifo);
  ASSERT_TRUE(test::make_fifo(fifo));
  // Loading runs on its own thread, so a blocked open or read cannot hang the test past the
  // 5-second wait.
  auto loading = std::async(std::launch::async, [&] { return load_icon_image(fifo); });
  if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "loading a FIFO did not end";
    // On a timeout, releasing the FIFO's reader lets the blocked load end, so loading.get() below
    // can return.
    test::release_fifo_reader(fifo);
  }
  // Even when the load returns in time, it must give nothing for a FIFO.
  EXPECT_FALSE(loading.get().has_value());
}

}  // namespace
}  // namespace hub
