#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "icons/icon_cache.h"
#include "image_fixtures.h"

namespace hub {
namespace {

using test::Decoded;
using test::decode;
using test::make_jpeg;
using test::make_png;
using test::png_header;

std::vector<std::uint16_t> grey(std::uint16_t v) { return {v}; }

TEST(NormalizeIcon, ShrinksToFitKeepingAspectRatio) {
  struct Case {
    int w, h;
    std::uint32_t want_w, want_h;
  };
  const Case cases[] = {
      {256, 64, 128, 32}, {1000, 1, 128, 1}, {1, 1000, 1, 128}, {129, 10, 128, 10},
      {256, 5, 128, 3},  // 2.5 rounds away from zero
      {300, 300, 128, 128}, {8192, 1, 128, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::string out = normalize_icon(make_png(c.w, c.h, 1, 8, [](int, int) { return grey(90); }));
    const auto hdr = png_header(out);
    EXPECT_EQ(hdr.width, c.want_w);
    EXPECT_EQ(hdr.height, c.want_h);
    const Decoded d = decode(out);
    EXPECT_EQ(d.at(0, 0, 0), 90);
    EXPECT_EQ(d.at(d.width - 1, d.height - 1, 0), 90);
  }
}

TEST(NormalizeIcon, AveragesTheSourceAreaOfEachTargetPixel) {
  // 256 x 64 RGBA: every 2 x 2 block holds four different pixels; each target pixel is their mean.
  const auto px = [](int x, int y) -> std::vector<std::uint16_t> {
    const int k = (x % 2) + 2 * (y % 2);
    const std::uint16_t v[4] = {0, 100, 200, 40};
    return {v[k], static_cast<std::uint16_t>(255 - v[k]), static_cast<std::uint16_t>(x / 2 % 256), 255};
  };
  const std::string out = normalize_icon(make_png(256, 64, 4, 8, px));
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
      normalize_icon(make_png(1000, 1, 1, 8, [](int x, int) { return grey(x < 500 ? 0 : 255); }));
  const Decoded a = decode(on_edge);
  ASSERT_EQ(a.width, 128);
  EXPECT_EQ(a.at(63, 0, 0), 0);
  EXPECT_EQ(a.at(64, 0, 0), 255);
  // A step at 504: target pixel 64 covers [500, 507.8125), 4 px of 0 and 3.8125 px of 255 -> 124.4.
  const Decoded b = decode(normalize_icon(make_png(1000, 1, 1, 8, [](int x, int) { return grey(x < 504 ? 0 : 255); })));
  EXPECT_EQ(b.at(63, 0, 0), 0);
  EXPECT_EQ(b.at(64, 0, 0), 124);
  EXPECT_EQ(b.at(65, 0, 0), 255);
}

TEST(NormalizeIcon, KeepsThePixelLayout) {
  struct Case {
    int channels, depth, color_type;
  };
  const Case cases[] = {{1, 8, 0}, {2, 8, 4}, {3, 8, 2}, {4, 8, 6}, {1, 16, 0}, {2, 16, 4}, {3, 16, 2}, {4, 16, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.depth) + " bit");
    // Distinct sample values per channel; above 255 at 16 bit, with different high and low bytes.
    const auto px = [&](int x, int) {
      std::vector<std::uint16_t> s;
      for (int k = 0; k < c.channels; ++k) {
        s.push_back(c.depth == 16 ? static_cast<std::uint16_t>(0x1234 + 0x1111 * k + (x < 150 ? 0 : 0x100))
                                  : static_cast<std::uint16_t>(20 + 50 * k + (x < 150 ? 0 : 10)));
      }
      return s;
    };
    const std::string out = normalize_icon(make_png(300, 150, c.channels, c.depth, px));
    const auto hdr = png_header(out);
    EXPECT_EQ(hdr.width, 128u);
    EXPECT_EQ(hdr.height, 64u);
    EXPECT_EQ(hdr.depth, c.depth);
    EXPECT_EQ(hdr.color_type, c.color_type);
    const Decoded d = decode(out);
    ASSERT_EQ(d.channels, c.channels);
    for (int k = 0; k < c.channels; ++k) {
      EXPECT_EQ(d.at(0, 10, k), px(0, 0)[static_cast<std::size_t>(k)]);
      EXPECT_EQ(d.at(127, 63, k), px(299, 0)[static_cast<std::size_t>(k)]);
    }
  }
}

TEST(NormalizeIcon, ShrinksALargeJpegToPng) {
  const std::string out = normalize_icon(make_jpeg(256, 64, [](int, int) { return std::vector<std::uint16_t>{200, 100, 50}; }));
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
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  };
  put(16, w);
  put(20, h);
  const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
  put(29, crc);
  return png;
}

TEST(NormalizeIcon, ReturnsTheInputUnchanged) {
  const auto red = [](int, int) { return std::vector<std::uint16_t>{255, 0, 0, 255}; };
  const std::string one = make_png(1, 1, 1, 8, [](int, int) { return grey(7); });
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"64 x 64 JPEG", make_jpeg(64, 64, red)},
      {"128 x 128 PNG", make_png(128, 128, 4, 8, red)},
      {"128 x 1 PNG", make_png(128, 1, 1, 8, [](int, int) { return grey(1); })},
      {"not an image", "<html><body>not found</body></html>"},
      {"empty", ""},
      {"truncated PNG", make_png(300, 300, 4, 8, red).substr(0, 60)},
      {"declared 9000 x 9000", with_declared_size(one, 9000, 9000)},
      {"declared 100000 x 2", with_declared_size(one, 100000, 2)},
      {"real 8193 x 1", make_png(8193, 1, 1, 8, [](int, int) { return grey(3); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(normalize_icon(c.bytes), c.bytes);
  }
}

TEST(LoadIconImage, GivesRgbaOrNothing) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "load_icon_image";
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  const auto grey_png = write("grey.png", make_png(3, 2, 1, 8, [](int x, int) { return grey(x == 0 ? 10 : 250); }));
  const std::optional<Image> img = load_icon_image(grey_png);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->width, 3);
  EXPECT_EQ(img->height, 2);
  ASSERT_EQ(img->rgba->size(), 3u * 2u * 4u);
  EXPECT_EQ((*img->rgba)[0], 10);
  EXPECT_EQ((*img->rgba)[3], 255);
  EXPECT_EQ((*img->rgba)[4], 250);

  const auto jpeg = write("icon.png", make_jpeg(64, 64, [](int, int) { return std::vector<std::uint16_t>{9, 9, 9}; }));
  EXPECT_TRUE(load_icon_image(jpeg).has_value());
  EXPECT_FALSE(load_icon_image(write("text.png", "not an image")).has_value());
  EXPECT_FALSE(load_icon_image(write("empty.png", "")).has_value());
  EXPECT_FALSE(load_icon_image(write("huge.png", with_declared_size(make_png(1, 1, 1, 8, [](int, int) { return grey(1); }),
                                                                       20000, 20000)))
                   .has_value());
  EXPECT_FALSE(load_icon_image(dir / "missing.png").has_value());
  EXPECT_FALSE(load_icon_image(dir).has_value());
}

}  // namespace
}  // namespace hub
