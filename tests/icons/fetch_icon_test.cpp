/*
 * Tests how fetch_icon turns an AppEntry into a file in the icons folder under the local
 * application-data folder: decodable inline base64 data first, then a download from icon_url, and
 * otherwise the built-in icon written as "<id>.bundled.png". Cached files are named "<escaped
 * id>-<icon_cache_key of the source string>.png", so a new source gives a new file, while an
 * existing file is used as found without fetching. Each test runs against its own temporary folder
 * and a local HTTP server, and drives the fetch_icon coroutine to completion on a private
 * io_context. The tests also cover PNG shrinking, the size cap and decode budget, timeouts, the
 * escaping and shortening of ids, and builtin_icon_path(s).
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include "http/http_client.h"
#include "icons/builtin_icons.h"
#include "icons/icon_cache.h"
#include "image_fixtures.h"
#include "manifest/products.h"
#include "support/http_test_server.h"
#include "support/temp_env.h"
#include "support/user_folders.h"

namespace hub {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;

void write_file(const fs::path& p, const std::string& bytes) {
  // Binary mode writes the bytes unchanged; used to stand for a file edited by hand.
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string base64(const std::string& bin) {
  // The encoded length includes a terminating NUL, e.g. 3 bytes give 4 characters plus the NUL, so
  // 5; the resize below leaves the 4 characters.
  std::string out(sodium_base64_encoded_len(bin.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bin.data()), bin.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string builtin_bytes(std::string_view id) {
  // Copies the embedded PNG for an id, so files on disk can be compared with it.
  const auto png = builtin_icon_png(id);
  return {reinterpret_cast<const char*>(png.data()), png.size()};
}

std::string wide_png() {
  // A 256 x 64 8-bit RGBA image whose red channel follows x; the tests expect the cache to shrink
  // it to 128 x 32.
  return test::make_png(256, 64, 4, 8, [](int x, int) {
    return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x), 10, 20, 255};
  });
}

// Each test gets its own local application-data folder (support/user_folders.h).
class IconCacheTest : public ::testing::Test {
 protected:
  // Where the tests expect the cache folder, under the temporary root that stands in for local
  // application data.
  fs::path icons() const { return root_ / "BrindlecotHub" / "icons"; }

  // Creates a client on a fresh io_context, spawns fetch_icon with use_future and runs the context
  // until the coroutine ends; done.get() then returns its result or rethrows its exception. A
  // failed client creation fails the test and yields nullopt.
  std::optional<fs::path> fetch(const AppEntry& entry, IconFetchLimits limits = {}) {
    asio::io_context io;
    Result<http::Client> client = http::Client::create(io, {"BrindlecotHub/test"});
    EXPECT_TRUE(client.ok()) << (client.ok() ? "" : client.error());
    if (!client.ok()) return std::nullopt;
    std::future<std::optional<fs::path>> done =
        asio::co_spawn(io, fetch_icon(client.value(), entry, limits), asio::use_future);
    io.run();
    return done.get();
  }

  // An entry with neither icon_data nor icon_url; tests add the source they need.
  AppEntry app(std::string id) const {
    AppEntry e;
    e.id = std::move(id);
    e.name = "Test";
    return e;
  }

  // Members are initialised in this order: root_ is read from tmp_ and then handed to data_home_.
  // Destruction runs in reverse, so the folder redirection is undone before the temporary folder
  // goes.
  test::HttpTestServer server_;
  test::TempDir tmp_{"hub-icon-cache-"};
  const fs::path root_ = tmp_.path();
  test::ScopedUserFolder data_home_{test::UserFolder::local_app_data, root_};
};

TEST_F(IconCacheTest, IconCacheDirIsMadeUnderLocalAppData) {
  const std::optional<fs::path> dir = icon_cache_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(*dir, icons());
  // Asking for the folder also creates it.
  EXPECT_TRUE(fs::is_directory(*dir));
}

TEST_F(IconCacheTest, InlineDataIsUsedBeforeTheUrl) {
  // If these bytes were ever fetched, the count checked at the end would be non-zero.
  server_.route("/icon.png", test::HttpResponse{200, "other bytes"});
  AppEntry e = app("anvil");
  const std::string png = wide_png();
  e.icon_data = base64(png);
  e.icon_url = server_.url("/icon.png");

  const std::optional<fs::path> path = fetch(e);
  ASSERT_TRUE(path.has_value());
  // The key comes from the inline string itself, not from the URL.
  EXPECT_EQ(*path, icons() / ("anvil-" + icon_cache_key(*e.icon_data) + ".png"));
  const std::string cached = read_file(*path);
  EXPECT_EQ(cached, normalize_icon(png).value());
  // 256 x 64 is halved to 128 x 32, keeping the 4:1 aspect ratio.
  EXPECT_EQ(test::png_header(cached).width, 128u);
  EXPECT_EQ(test::png_header(cached).height, 32u);
  EXPECT_EQ(server_.count("/icon.png"), 0u);
}

TEST_F(IconCacheTest, InlineDataThatDoesNotDecodeFallsBackToTheUrl) {
  const std::string body = test::make_jpeg(64, 64, [](int, int) {
    return std::vector<std::uint16_t>{1, 2, 3};
  });
  server_.route("/icon.jpg", test::HttpResponse{200, body});
  // Each of these strings is refused as inline data, so the URL must be used.
  for (const char* data : {"QQ", "QUJ=", "@@@@", "QUJD===="}) {
    SCOPED_TRACE(data);
    AppEntry e = app("lattice");
    e.icon_data = data;
    e.icon_url = server_.url("/icon.jpg");
    const std::optional<fs::path> path = fetch(e);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, icons() / ("lattice-" + icon_cache_key(*e.icon_url) + ".png"));
    EXPECT_EQ(read_file(*path), body);  // a small JPEG is kept byte for byte
    // No file was left under the key of the refused inline data.
    EXPECT_FALSE(fs::exists(icons() / ("lattice-" + icon_cache_key(data) + ".png")));
    // Removed so that the next iteration downloads again instead of finding the cached file.
    fs::remove(*path);
  }
}

TEST_F(IconCacheTest, UrlBodiesAreNormalisedOrKeptByteForByte) {
  const std::string png = wide_png();
  const std::string jpeg = test::make_jpeg(64, 64, [](int, int) {
    return std::vector<std::uint16_t>{9, 8, 7};
  });
  const std::string text = "<html>an error page</html>";
  server_.route("/wide.png", test::HttpResponse{200, png});
  server_.route("/small.jpg", test::HttpResponse{200, jpeg});
  server_.route("/page", test::HttpResponse{200, text});
  struct Case {
    const char* target;
    std::string want;
  };
  // Only the oversized PNG is changed; the JPEG and even a non-image text page are kept as
  // downloaded.
  const Case cases[] = {{"/wide.png", normalize_icon(png).value()}, {"/small.jpg", jpeg}, {"/page", text}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    AppEntry e = app("kvt-td");
    e.icon_url = server_.url(c.target);
    const std::optional<fs::path> path = fetch(e);
    ASSERT_TRUE(path.has_value());
    // The same id with different URLs gives a different key, and so a different file, for each
    // case.
    EXPECT_EQ(*path, icons() / ("kvt-td-" + icon_cache_key(*e.icon_url) + ".png"));
    EXPECT_EQ(read_file(*path), c.want);
  }
  EXPECT_EQ(
      test::png_header(read_file(icons() / ("kvt-td-" + icon_cache_key(server_.url("/wide.png")) + ".png")))
          .width,
      128u);
}

TEST_F(IconCacheTest, ImagesTooLargeToShrinkAreNeitherCachedNorHandedOn) {
  // 4096 x 4096 16-bit RGBA: 128 MiB of samples, past the decode budget, in a small file.
  const std::string huge = test::make_flat_png(4096, 4096, 4, 16, 0x8000);
  // Keeps the file far below the download cap, so the failure comes from the decode budget.
  ASSERT_LT(huge.size(), 1u << 20);
  const std::string red = test::make_png(300, 300, 4, 8, [](int, int) {
    return std::vector<std::uint16_t>{255, 0, 0, 255};
  });
  server_.route("/huge.png", test::HttpResponse{200, huge});
  // The first half of a valid PNG, which cannot be decoded.
  server_.route("/cut.png", test::HttpResponse{200, red.substr(0, red.size() / 2)});
  server_.route("/wide.png", test::HttpResponse{200, wide_png()});
  for (const char* target : {"/huge.png", "/cut.png"}) {
    SCOPED_TRACE(target);
    AppEntry e = app("anvil");
    e.icon_url = server_.url(target);
    // Neither image can be cached, so the result is the built-in icon's path.
    EXPECT_EQ(fetch(e), icons() / "anvil.bundled.png");
    EXPECT_FALSE(fs::exists(icons() / ("anvil-" + icon_cache_key(*e.icon_url) + ".png")));
  }
  // Inline data of that kind goes on to the URL.
  AppEntry e = app("trestle");
  // Inline data past the decode budget is skipped like undecodable data, and the URL is tried
  // next.
  e.icon_data = base64(huge);
  e.icon_url = server_.url("/wide.png");
  const std::optional<fs::path> path = fetch(e);
  EXPECT_EQ(path, icons() / ("trestle-" + icon_cache_key(*e.icon_url) + ".png"));
  EXPECT_EQ(test::png_header(read_file(*path)).width, 128u);
  EXPECT_FALSE(fs::exists(icons() / ("trestle-" + icon_cache_key(*e.icon_data) + ".png")));
}

TEST_F(IconCacheTest, FailedDownloadsGiveTheBuiltInIcon) {
  // The four failure kinds below are a 404, a 500, a connection closed without a reply, and a
  // scheme other than HTTP.
  server_.route("/missing.png", test::HttpResponse{404, "not found"});
  server_.route("/broken.png", test::HttpResponse{500, "oops"});
  server_.route("/hangup.png", [](const test::HttpRequest&) {
    test::HttpResponse r;
    r.close_without_reply = true;
    return r;
  });
  struct Case {
    const char* id;
    std::string url;
  };
  const Case cases[] = {
      {"kvt-td", server_.url("/missing.png")},  // a plug-in: the default icon
      {"anvil", server_.url("/missing.png")},  {"prismplus", server_.url("/broken.png")},
      {"trestle", server_.url("/hangup.png")}, {"beacon", "ftp://127.0.0.1/icon.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    AppEntry e = app(c.id);
    e.icon_url = c.url;
    const std::optional<fs::path> path = fetch(e);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, icons() / (std::string(c.id) + ".bundled.png"));
    EXPECT_EQ(read_file(*path), builtin_bytes(c.id));
    // A failed download leaves no file under the URL's key.
    EXPECT_FALSE(fs::exists(icons() / (std::string(c.id) + "-" + icon_cache_key(c.url) + ".png")));
  }
  // No icon source at all.
  const std::optional<fs::path> none = fetch(app("prism-mini"));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(read_file(*none), builtin_bytes(products::ID_PRISM_MINI));
}

TEST_F(IconCacheTest, BodiesPastTheSizeCapAreRefused) {
  const std::size_t cap = IconFetchLimits{}.max_bytes;
  // The default cap is 8 MiB.
  EXPECT_EQ(cap, 8u * 1024u * 1024u);
  // One body exactly at the cap and one a single byte past it pin the boundary: the cap itself is
  // allowed.
  server_.route("/at-cap", test::HttpResponse{200, std::string(cap, 'x')});
  server_.route("/over-cap", test::HttpResponse{200, std::string(cap + 1, 'x')});

  AppEntry over = app("anvil");
  over.icon_url = server_.url("/over-cap");
  const std::optional<fs::path> refused = fetch(over);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, icons() / "anvil.bundled.png");

  AppEntry at = app("anvil");
  at.icon_url = server_.url("/at-cap");
  const std::optional<fs::path> kept = fetch(at);
  ASSERT_TRUE(kept.has_value());
  // The text body at the cap is kept byte for byte, so the file size equals the cap.
  EXPECT_EQ(fs::file_size(*kept), cap);
}

TEST_F(IconCacheTest, InlineDataPastTheSizeCapIsNotUsed) {
  server_.route("/icon", test::HttpResponse{200, "from the url"});
  IconFetchLimits limits;
  limits.max_bytes = 1000;
  struct Case {
    std::size_t size;
    bool used;
  };
  // The cap applies to the decoded bytes, not to the base64 text: 1000 bytes are used and 1001 are
  // not. The decoded bytes are kept as they are, so the file size equals c.size.
  for (const Case c :
       {Case{998, true}, Case{1000, true}, Case{1001, false}, Case{1002, false}, Case{5000, false}}) {
    SCOPED_TRACE(c.size);
    AppEntry e = app("anvil");
    e.icon_data = base64(std::string(c.size, 'q'));
    e.icon_url = server_.url("/icon");
    const std::optional<fs::path> path = fetch(e, limits);
    ASSERT_TRUE(path.has_value());
    const fs::path inline_path = icons() / ("anvil-" + icon_cache_key(*e.icon_data) + ".png");
    if (c.used) {
      EXPECT_EQ(*path, inline_path);
      EXPECT_EQ(fs::file_size(*path), c.size);
    } else {
      EXPECT_EQ(*path, icons() / ("anvil-" + icon_cache_key(*e.icon_url) + ".png"));
      EXPECT_EQ(read_file(*path), "from the url");
      EXPECT_FALSE(fs::exists(inline_path));
    }
  }
  // The default cap is the one of downloads.
  AppEntry big = app("anvil");
  // One byte past the default cap with no URL to fall back on ends at the built-in icon.
  big.icon_data = base64(std::string(IconFetchLimits{}.max_bytes + 1, 'q'));
  EXPECT_EQ(fetch(big), icons() / "anvil.bundled.png");
}

TEST_F(IconCacheTest, AServerThatDoesNotAnswerTimesOut) {
  test::HttpResponse slow{200, "late"};
  slow.delay = 30s;
  server_.route("/slow.png", slow);
  AppEntry e = app("lattice");
  e.icon_url = server_.url("/slow.png");
  IconFetchLimits limits;
  // The default is 15 s; 300 ms keeps the test short, and a count of 1 shows the request was sent
  // before the timeout.
  EXPECT_EQ(limits.timeout, 15000ms);
  limits.timeout = 300ms;
  const std::optional<fs::path> path = fetch(e, limits);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, icons() / "lattice.bundled.png");
  EXPECT_EQ(server_.count("/slow.png"), 1u);
}

TEST_F(IconCacheTest, ExistingFilesAreUsedWithoutFetching) {
  server_.route("/a.png", test::HttpResponse{200, wide_png()});
  server_.route("/b.png", test::HttpResponse{200, "second icon"});
  AppEntry e = app("trestle");
  e.icon_url = server_.url("/a.png");
  const std::optional<fs::path> first = fetch(e);
  const std::optional<fs::path> second = fetch(e);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first, second);
  // The second call found the file and sent no request.
  EXPECT_EQ(server_.count("/a.png"), 1u);

  // A file replaced by hand is trusted as it is.
  write_file(*first, "edited");
  // The edited file is still found under its name and is neither checked nor fetched again.
  EXPECT_EQ(fetch(e), first);
  EXPECT_EQ(read_file(*first), "edited");
  EXPECT_EQ(server_.count("/a.png"), 1u);

  // A new URL writes a new file beside the old one.
  e.icon_url = server_.url("/b.png");
  const std::optional<fs::path> third = fetch(e);
  ASSERT_TRUE(third.has_value());
  EXPECT_NE(*third, *first);
  EXPECT_EQ(read_file(*third), "second icon");
  // The old file is kept; nothing removes it.
  EXPECT_TRUE(fs::exists(*first));

  // Inline data is not decoded again either: its file is used as found.
  AppEntry inline_entry = app("trestle");
  inline_entry.icon_data = base64(wide_png());
  // The name the inline data would get, written beforehand, so that fetch_icon finds it.
  const fs::path inline_path = icons() / ("trestle-" + icon_cache_key(*inline_entry.icon_data) + ".png");
  write_file(inline_path, "by hand");
  EXPECT_EQ(fetch(inline_entry), inline_path);
  EXPECT_EQ(read_file(inline_path), "by hand");
}

TEST_F(IconCacheTest, BuiltinIconFileIsWrittenOnlyWhenMissing) {
  // Asking for the path writes the built-in file when it is missing.
  const std::optional<fs::path> path = builtin_icon_path("prism-plus");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, icons() / "prism-plus.bundled.png");
  EXPECT_EQ(read_file(*path), builtin_bytes("prism-plus"));

  write_file(*path, "replaced by hand");
  // An existing file is kept as it is.
  EXPECT_EQ(builtin_icon_path("prism-plus"), path);
  EXPECT_EQ(read_file(*path), "replaced by hand");

  fs::remove(*path);
  // A removed file is written again under the same name.
  EXPECT_EQ(builtin_icon_path("prism-plus"), path);
  EXPECT_EQ(read_file(*path), builtin_bytes("prism-plus"));

  // Two unknown ids give the same default icon bytes.
  EXPECT_EQ(read_file(*builtin_icon_path("some-plugin")), builtin_bytes("no-such-id"));
  // No temporary files are left behind.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(icons())) {
    (void)entry;
    ++files;
  }
  // Only prism-plus.bundled.png and some-plugin.bundled.png are present.
  EXPECT_EQ(files, 2u);
}

// A whole list at once: each missing file is written once (also for an id listed twice), existing
// files are kept as they are, and nothing but the final names is left in the folder.
TEST_F(IconCacheTest, BuiltinIconFilesOfAListAreWrittenTogether) {
  fs::create_directories(icons());
  write_file(icons() / "anvil.bundled.png", "replaced by hand");
  // "trestle" is listed twice, so 5 names plus 200 give 204 distinct files.
  std::vector<std::string> names = {"anvil", "trestle", "plugin-a", "trestle", "lattice"};
  for (int i = 0; i < 200; ++i) names.push_back("app" + std::to_string(i));
  const std::vector<std::string_view> ids(names.begin(), names.end());
  const auto paths = builtin_icon_paths(ids);
  ASSERT_EQ(paths.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    ASSERT_TRUE(paths[i].has_value()) << ids[i];
    EXPECT_EQ(*paths[i], icons() / (names[i] + ".bundled.png"));
    // anvil's hand-written file is kept; every other file holds its built-in bytes.
    EXPECT_EQ(read_file(*paths[i]), names[i] == "anvil" ? "replaced by hand" : builtin_bytes(ids[i]));
    EXPECT_EQ(builtin_icon_path(ids[i]), paths[i]);  // the single lookup agrees
  }
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(icons())) {
    EXPECT_TRUE(entry.path().filename().string().ends_with(".bundled.png")) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 204u);

  // Without a usable folder no id has a file.
  write_file(root_ / "file", "");
  // Local application data now points below a regular file, so no folder can be made.
  const test::ScopedUserFolder unusable(test::UserFolder::local_app_data, root_ / "file" / "x");
  for (const auto& p : builtin_icon_paths(ids)) EXPECT_FALSE(p.has_value());
}

TEST_F(IconCacheTest, IdsCannotLeaveTheIconsFolder) {
  // Slashes are escaped as %2F, so the name stays a single file inside the icons folder.
  const std::optional<fs::path> path = builtin_icon_path("../../escape");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->parent_path(), icons());
  EXPECT_EQ(path->filename(), "..%2F..%2Fescape.bundled.png");
  EXPECT_FALSE(fs::exists(root_ / "escape.bundled.png"));

  server_.route("/i.png", test::HttpResponse{200, "icon"});
  // A fetched icon's name is escaped in the same way.
  AppEntry e = app("a/b");
  e.icon_url = server_.url("/i.png");
  const std::optional<fs::path> fetched = fetch(e);
  ASSERT_TRUE(fetched.has_value());
  EXPECT_EQ(fetched->parent_path(), icons());
  EXPECT_EQ(read_file(*fetched), "icon");
}

// Names in the icons folder have at most 255 bytes: the id part of a longer name is cut (at a whole
// character or %XX escape), keeping the suffix with the key. Temporary names stay short.
TEST_F(IconCacheTest, LongIdsGetShortenedFileNames) {
  server_.route("/i.png", test::HttpResponse{200, "icon"});
  struct Case {
    const char* what;
    std::string id;
    std::string escaped;  // the id as a file-name part
    std::size_t unit;     // bytes of one character of it
  };
  // "é" in UTF-8 is two bytes, so 150 of them make 300 bytes.
  const std::string e_acute = "\xc3\xa9";
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += e_acute;
  // ".bundled.png" is 12 bytes, so 243 bytes of id just fit in 255 and 244 must be cut. Each "%"
  // becomes the 3-byte escape %25, so 100 of them give 300 bytes.
  const Case cases[] = {
      {"242 bytes", std::string(242, 'a'), std::string(242, 'a'), 1},
      {"243 bytes", std::string(243, 'a'), std::string(243, 'a'), 1},
      {"244 bytes", std::string(244, 'b'), std::string(244, 'b'), 1},
      {"1000 bytes", std::string(1000, 'c'), std::string(1000, 'c'), 1},
      {"two-byte characters", accents, accents, 2},
      {"escaped bytes", std::string(100, '%'),
       [] {
         std::string s;
         for (int i = 0; i < 100; ++i) s += "%25";
         return s;
       }(),
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<fs::path> bundled = builtin_icon_path(c.id);
    ASSERT_TRUE(bundled.has_value());
    EXPECT_EQ(bundled->parent_path(), icons());
    const std::string name = bundled->filename().string();
    EXPECT_LE(name.size(), 255u);
    ASSERT_TRUE(name.ends_with(".bundled.png"));
    const std::string part = name.substr(0, name.size() - std::string(".bundled.png").size());
    EXPECT_TRUE(c.escaped.starts_with(part));
    EXPECT_EQ(part.size() % c.unit, 0u);
    // The cut may lose up to unit - 1 bytes to stay on a whole unit: for escapes, 255 - 12 - 2 =
    // 241, and 81 whole escapes give 243 bytes.
    EXPECT_GE(part.size(), std::min<std::size_t>(c.escaped.size(), 255u - 12u - (c.unit - 1)));
    EXPECT_EQ(read_file(*bundled), builtin_bytes(c.id));
    // The cut is the same each time, so the file is found again instead of being written twice.
    EXPECT_EQ(builtin_icon_path(c.id), bundled);  // found again under the same name

    AppEntry e = app(c.id);
    e.icon_url = server_.url("/i.png");
    const std::optional<fs::path> fetched = fetch(e);
    ASSERT_TRUE(fetched.has_value());
    const std::string fetched_name = fetched->filename().string();
    const std::string suffix = "-" + icon_cache_key(*e.icon_url) + ".png";
    EXPECT_LE(fetched_name.size(), 255u);
    ASSERT_TRUE(fetched_name.ends_with(suffix));
    const std::string fetched_part = fetched_name.substr(0, fetched_name.size() - suffix.size());
    EXPECT_TRUE(c.escaped.starts_with(fetched_part));
    EXPECT_EQ(fetched_part.size() % c.unit, 0u);
    EXPECT_EQ(read_file(*fetched), "icon");
    const std::size_t gets = server_.count("/i.png");
    // The shortened name of the download is found again, and no second request is made.
    EXPECT_EQ(fetch(e), fetched);
    EXPECT_EQ(server_.count("/i.png"), gets);
  }
  // A name that fits is used whole.
  EXPECT_EQ(builtin_icon_path(std::string(243, 'a'))->filename(), std::string(243, 'a') + ".bundled.png");
  // Only final names are left in the folder.
  for (const auto& entry : fs::directory_iterator(icons())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.ends_with(".png")) << name;
  }
}

TEST_F(IconCacheTest, NoIconAtAllWhenTheFolderCannotBeMade) {
  write_file(root_ / "file", "");
  const test::ScopedUserFolder unusable(test::UserFolder::local_app_data, root_ / "file" / "x");
  server_.route("/i.png", test::HttpResponse{200, "icon"});
  AppEntry e = app("anvil");
  e.icon_url = server_.url("/i.png");
  EXPECT_FALSE(icon_cache_dir().has_value());
  EXPECT_FALSE(builtin_icon_path("anvil").has_value());
  EXPECT_FALSE(fetch(e).has_value());
  // With no usable folder, no request is sent at all.
  EXPECT_EQ(server_.count("/i.png"), 0u);
}

}  // namespace
}  // namespace hub
