/*
 * Pins the built-in manifest text byte for byte and checks that parse_manifest turns it into the
 * seven product tiles in a fixed order. The first test checks the raw bytes: the exact size, no
 * UTF-8 byte-order mark, an XML declaration at the start, and CRLF line ends only. The second
 * compares each entry with the ids, names, hosts and default descriptions from products and the
 * manifest tables. It also separates the five apps that have appcast feeds from the two plugins
 * that have downloads.
 */
#include "manifest/builtin_manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "manifest/manifest_tables.h"
#include "manifest/parse_manifest.h"
#include "manifest/products.h"

namespace hub {
namespace {

TEST(BuiltinManifest, ExactBytesAndLines) {
  const std::string_view m = BUILTIN_MANIFEST;
  EXPECT_EQ(m.size(), 3522u);
  EXPECT_NE(m.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(m.substr(0, 5), "<?xml");
  // Guards the substr of the last two bytes below.
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m.substr(m.size() - 2), "\r\n");
  std::size_t crlf = 0;
  // Each LF must follow a CR and each CR must precede an LF, so any bare line end fails, and crlf
  // ends up as the number of line ends.
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i] == '\n') {
      EXPECT_TRUE(i > 0 && m[i - 1] == '\r') << "bare LF at byte " << i;
      ++crlf;
    } else if (m[i] == '\r') {
      EXPECT_TRUE(i + 1 < m.size() && m[i + 1] == '\n') << "bare CR at byte " << i;
    }
  }
  EXPECT_EQ(crlf, 67u);
  EXPECT_NE(m.find("\xE2\x80\xA6"), std::string_view::npos) << "the comment's ellipsis";
  EXPECT_NE(m.find("<manifest version=\"1\">"), std::string_view::npos);
}

TEST(BuiltinManifest, ParsesToTheSevenTilesInOrder) {
  const auto r = parse_manifest(BUILTIN_MANIFEST);
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& apps = *r;
  ASSERT_EQ(apps.size(), 7u);

  // The expected tile order; the last two names are literal because they are not taken from
  // products.
  const std::string_view ids[] = {products::ID_TRESTLE,    products::ID_ANVIL,   products::ID_PRISM_PLUS,
                                  products::ID_PRISM_MINI, products::ID_LATTICE, products::ID_KVT_TD,
                                  products::ID_KVT_UE};
  const std::string_view names[] = {
      products::NAME_TRESTLE, products::NAME_ANVIL,    products::NAME_PRISM_PLUS, products::NAME_PRISM_MINI,
      products::NAME_LATTICE, "KVT for TouchDesigner", "KVT for Unreal"};
  // URL prefixes built from the product hosts; rfind(prefix, 0) == 0 is the starts-with test used
  // on icons and feeds.
  const std::string web = "https://" + std::string(products::WEB_HOST) + "/";
  const std::string api = "https://" + std::string(products::API_HOST) + "/appcast/";
  const std::string dl = "https://" + std::string(products::DOWNLOAD_HOST) + "/plugins/";

  for (std::size_t i = 0; i < apps.size(); ++i) {
    const AppEntry& e = apps[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(e.id, ids[i]);
    EXPECT_EQ(e.name, names[i]);
    ASSERT_TRUE(e.icon_url.has_value());
    EXPECT_EQ(e.icon_url->rfind(web, 0), 0u);
    EXPECT_EQ(e.icon_url->substr(e.icon_url->size() - 4), ".png");
    EXPECT_FALSE(e.icon_data.has_value());
    ASSERT_TRUE(e.description.has_value());
    // The parsed description must equal the table default for the same id.
    EXPECT_EQ(e.description, find_default_description(e.id));
    // Indexes 0 to 4 are apps with a different appcast feed per platform and no homepage or
    // download; 5 and 6 are plugins with a homepage and no feeds.
    if (i < 5) {
      ASSERT_TRUE(e.macos_feed && e.windows_feed);
      EXPECT_EQ(e.macos_feed->rfind(api, 0), 0u);
      EXPECT_EQ(e.windows_feed->rfind(api, 0), 0u);
      EXPECT_NE(*e.macos_feed, *e.windows_feed);
      EXPECT_FALSE(e.homepage || e.macos_download || e.windows_download || e.any_download);
      EXPECT_EQ(e.windows_display_name, names[i]);
    } else {
      EXPECT_FALSE(e.macos_feed || e.windows_feed);
      ASSERT_TRUE(e.homepage.has_value());
      EXPECT_EQ(e.homepage->rfind("https://", 0), 0u);
      EXPECT_NE(e.homepage->find(".example/"), std::string::npos);
    }
  }
  // The TouchDesigner plugin has one zip per platform, and the Unreal one has a single download
  // for any platform.
  EXPECT_EQ(apps[5].macos_download, dl + "kvt-td-macos-latest.zip");
  EXPECT_EQ(apps[5].windows_download, dl + "kvt-td-windows-latest.zip");
  EXPECT_FALSE(apps[5].any_download.has_value());
  EXPECT_EQ(apps[6].any_download, dl + "kvt-ue-latest.zip");
  EXPECT_FALSE(apps[6].windows_download || apps[6].macos_download);
}

}  // namespace
}  // namespace hub
