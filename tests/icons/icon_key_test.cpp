/*
 * Checks two lookups against fixed expectations. icon_cache_key must map each text to a fixed
 * 16-hex-digit key. builtin_icon_png must return 128 x 128 8-bit RGBA PNGs, with unknown or
 * inexact ids all sharing one fallback image.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "icons/builtin_icons.h"
#include "icons/icon_cache.h"
#include "image_fixtures.h"
#include "manifest/products.h"

namespace hub {
namespace {

TEST(IconCacheKey, KnownVectors) {
  struct Case {
    std::string text, key;
  };
  const Case cases[] = {
      {"abc", "ef09e0f4895a251d"},
      {"", "30406ea523c53def"},
      {"https://example.com/icon.png", "7c43f5c6e49efc94"},  // several 8-byte blocks
      // Seven bytes plus 0xFF make exactly one block; eight make one block and a tail.
      {"abcdefg", "2295ef44bd078ae9"},
      {"abcdefgh", "5cd7657fa7f96c16"},
  };
  // The message quotes the input, so a failing empty text still shows up in the output.
  for (const Case& c : cases) EXPECT_EQ(icon_cache_key(c.text), c.key) << '"' << c.text << '"';
}

TEST(BuiltinIcons, SixDistinct128PxRgbaPngsLookedUpByExactId) {
  namespace p = products;
  // Images are told apart by data pointer. Two ids count as one icon only when builtin_icon_png
  // returns the same storage.
  std::set<const unsigned char*> distinct;
  for (std::string_view id : {p::ID_ANVIL, p::ID_TRESTLE, p::ID_LATTICE, p::ID_PRISM_PLUS, p::ID_PRISM_MINI,
                              std::string_view("no-such-app")}) {
    SCOPED_TRACE(std::string(id));
    const auto png = builtin_icon_png(id);
    const std::string bytes(reinterpret_cast<const char*>(png.data()), png.size());
    const auto hdr = test::png_header(bytes);
    EXPECT_EQ(hdr.width, 128u);
    EXPECT_EQ(hdr.height, 128u);
    EXPECT_EQ(hdr.depth, 8);
    EXPECT_EQ(hdr.color_type, 6);
    EXPECT_EQ(test::decode(bytes).width, 128);
    distinct.insert(png.data());
  }
  // The six ids include the unknown one, so the fallback must differ from each of the five product
  // icons.
  EXPECT_EQ(distinct.size(), 6u);
  // Each alternate id must resolve to the very same buffer as its main id, not to an equal copy.
  EXPECT_EQ(builtin_icon_png(p::ID_PRISM_PLUS_ALT).data(), builtin_icon_png(p::ID_PRISM_PLUS).data());
  EXPECT_EQ(builtin_icon_png(p::ID_PRISM_MINI_ALT).data(), builtin_icon_png(p::ID_PRISM_MINI).data());
  const auto fallback = builtin_icon_png("no-such-app").data();
  // Lookup is exact. These other product ids, a capitalised name, a space-padded name and the
  // empty id all give the fallback.
  for (std::string_view id : {p::ID_KVT_TD, p::ID_KVT_UE, p::ID_BEACON, std::string_view("Anvil"),
                              std::string_view("anvil "), std::string_view("")}) {
    EXPECT_EQ(builtin_icon_png(id).data(), fallback) << '"' << id << '"';
  }
}

}  // namespace
}  // namespace hub
