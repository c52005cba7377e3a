/*
 * Checks how application entries become tiles in a UI port and how later events change single
 * rows. make_app_tile and build_app_tiles turn entries into rows with a shortened name, a download
 * URL, a first status and a built-in icon. That icon is written as a file in the icons folder
 * under local application data. build_app_tiles_without_icons followed by load_builtin_icons does
 * the same in two steps. Each row update goes to the row whose id matches its RowRef and leaves
 * other rows and fields alone, and post_row_update queues such updates for the window's thread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/app_tiles.h"
#include "icons/builtin_icons.h"
#include "icons/icon_cache.h"
#include "support/builders.h"
#include "support/memory_ui_port.h"
#include "support/temp_env.h"
#include "support/user_folders.h"

namespace hub {
namespace {

namespace fs = std::filesystem;

using test::app_entry;

// The status as a tile stores it: the enum's integer value.
std::int32_t code(AppStatus s) {
  return static_cast<std::int32_t>(s);
}

// Writes the raw bytes, replacing any file already at the path.
void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A private local application-data folder for every test, given back afterwards.
class TilesTest : public ::testing::Test {
 protected:
  // Writes the built-in PNG for the given id into the temporary root under the given name, giving
  // a real image file that loads.
  fs::path icon_file(const char* name, std::string_view id) const {
    const auto png = builtin_icon_png(id);
    write_file(root_ / name, {reinterpret_cast<const char*>(png.data()), png.size()});
    return root_ / name;
  }

  // Member order matters. tmp_ is made first, root_ reads its path, and data_home_ then points
  // local application data at it. Destruction runs in reverse, so the folder setting is restored
  // before the directory goes.
  test::TempDir tmp_{"hub-app-tiles-"};
  const fs::path root_ = tmp_.path();
  test::ScopedUserFolder data_home_{test::UserFolder::local_app_data, root_};
};

// Only the exact, case-sensitive first word is dropped, and only when one ASCII space follows and
// the rest is not all white space. Exactly that one space goes and the rest is kept untrimmed. A
// tab after the word, or Unicode white space alone after it, leaves the name unchanged, but a
// no-break space followed by text is kept as part of the rest.
TEST(TileName, DropsTheMakerWordOnlyBeforeAName) {
  struct Case {
    std::string name, shown;
  };
  const Case cases[] = {
      {"Brindlecot Anvil", "Anvil"},
      {"Brindlecot Prism Plus", "Prism Plus"},
      {"Brindlecot  Anvil", " Anvil"},  // two spaces: the rest keeps one
      {"Brindlecot Anvil ", "Anvil "},  // the rest is not trimmed
      {"Brindlecot \xc2\xa0x", "\xc2\xa0x"},
      {"Brindlecot", "Brindlecot"},
      {"Brindlecot ", "Brindlecot "},
      {"Brindlecot    ", "Brindlecot    "},
      {"Brindlecot \xe3\x80\x80", "Brindlecot \xe3\x80\x80"},  // only Unicode white space follows
      {"Brindlecot \t\n", "Brindlecot \t\n"},
      {"BrindlecotAnvil", "BrindlecotAnvil"},
      {"brindlecot Anvil", "brindlecot Anvil"},
      {"BRINDLECOT Anvil", "BRINDLECOT Anvil"},
      {"Brindlecot\tAnvil", "Brindlecot\tAnvil"},
      {" Brindlecot Anvil", " Brindlecot Anvil"},
      {"KVT for TouchDesigner", "KVT for TouchDesigner"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tile_name(c.name), c.shown) << '"' << c.name << '"';
}

// A windows_download that is present, even if empty, wins over any_download, and macos_download is
// never chosen. The first status is Plugin only when there is no feed at all and the chosen URL is
// non-empty; any feed, even an empty one, keeps it Checking.
TEST(MakeAppTile, DownloadUrlAndFirstStatus) {
  using O = std::optional<std::string>;
  struct Case {
    const char* what;
    O windows_feed, windows_download, any_download;
    std::string url;
    AppStatus status;
  };
  const Case cases[] = {
      {"nothing", {}, {}, {}, "", AppStatus::Checking},
      {"feed only", "f", {}, {}, "", AppStatus::Checking},
      {"windows download", {}, "w.zip", "a.zip", "w.zip", AppStatus::Plugin},
      {"any download", {}, {}, "a.zip", "a.zip", AppStatus::Plugin},
      {"empty windows download hides any", {}, "", "a.zip", "", AppStatus::Checking},
      {"empty any download", {}, {}, "", "", AppStatus::Checking},
      {"feed and download", "f", "w.exe", {}, "w.exe", AppStatus::Checking},
      {"empty feed and any download", "", {}, "a.zip", "a.zip", AppStatus::Checking},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppEntry e = app_entry("id", "Name");
    e.windows_feed = c.windows_feed;
    e.windows_download = c.windows_download;
    e.any_download = c.any_download;
    e.macos_download = "mac.zip";  // never used here
    const AppTile t = make_app_tile(e);
    EXPECT_EQ(t.download_url, c.url);
    EXPECT_EQ(t.status, code(c.status));
  }
}

// Entry texts are copied unchanged, with the homepage untrimmed. Fields that change later start
// empty or zero, and missing optional texts become "".
TEST(MakeAppTile, CopiesTheEntryTexts) {
  AppEntry e = app_entry("kvt-ue", "KVT for Unreal");
  e.description = "A plug-in.";
  e.homepage = " https://example.org/kvt ";
  e.icon_url = "https://www.brindlecot.example/icons/kvt.png";
  AppTile t = make_app_tile(e);
  EXPECT_EQ(t.id, "kvt-ue");
  EXPECT_EQ(t.name, "KVT for Unreal");
  EXPECT_EQ(t.description, "A plug-in.");
  EXPECT_EQ(t.homepage, " https://example.org/kvt ");
  EXPECT_EQ(t.message, "");
  EXPECT_EQ(t.installed_version, "");
  EXPECT_EQ(t.latest_version, "");
  EXPECT_EQ(t.release_notes_url, "");
  EXPECT_EQ(t.progress, 0.0f);
  EXPECT_TRUE(t.icon.empty());

  const AppTile bare = make_app_tile(app_entry("x", "X"));
  EXPECT_EQ(bare.description, "");
  EXPECT_EQ(bare.homepage, "");
}

TEST_F(TilesTest, BuildAppTilesMakesOneRowPerEntryWithItsBuiltInIcon) {
  test::MemoryUiPort port;
  std::vector<AppEntry> entries{app_entry("anvil", "Brindlecot Anvil"),
                                app_entry("kvt-td", "KVT for TouchDesigner"),
                                app_entry("anvil", "Brindlecot Anvil again")};
  entries[1].windows_download = "https://download.brindlecot.example/plugins/kvt-td-windows-latest.zip";
  // Sets the model once for the whole list, with one row per entry in order, even for a repeated
  // id. Each built-in icon is written as <id>.bundled.png and loaded as 128 by 128 RGBA.
  build_app_tiles(port, entries);

  ASSERT_TRUE(port.has_apps_model());
  EXPECT_EQ(port.apps_models_set(), 1u);
  ASSERT_EQ(port.app_count(), 3u);
  EXPECT_EQ(port.rows()[0].name, "Anvil");
  EXPECT_EQ(port.rows()[1].status, code(AppStatus::Plugin));
  EXPECT_EQ(port.rows()[2].name, "Anvil again");
  for (const AppTile& t : port.rows()) {
    EXPECT_EQ(t.icon.width, 128);
    EXPECT_EQ(t.icon.height, 128);
    ASSERT_FALSE(t.icon.empty());
    EXPECT_EQ(t.icon.rgba->size(), 128u * 128u * 4u);
  }
  EXPECT_TRUE(fs::exists(root_ / "BrindlecotHub" / "icons" / "anvil.bundled.png"));
  EXPECT_TRUE(fs::exists(root_ / "BrindlecotHub" / "icons" / "kvt-td.bundled.png"));
  // Pixels are compared by content: the anvil row gets its product icon, kvt-td the default one.
  EXPECT_NE(*port.rows()[0].icon.rgba, *port.rows()[1].icon.rgba);  // product icon and default icon

  // A whole new list replaces the old one.
  build_app_tiles(port, {app_entry("lattice", "Brindlecot Lattice")});
  EXPECT_EQ(port.apps_models_set(), 2u);
  ASSERT_EQ(port.app_count(), 1u);
  EXPECT_EQ(port.rows()[0].id, "lattice");
  build_app_tiles(port, {});
  EXPECT_TRUE(port.has_apps_model());
  EXPECT_EQ(port.app_count(), 0u);
}

TEST_F(TilesTest, BuildAppTilesUsesAnEmptyIconWhenTheFileDoesNotLoad) {
  test::MemoryUiPort port;
  const fs::path icons = root_ / "BrindlecotHub" / "icons";
  fs::create_directories(icons);
  // An existing file at the icon path is not rewritten, so this row's icon fails to load and stays
  // empty while the other row still gets its icon.
  write_file(icons / "anvil.bundled.png", "replaced by something that is not an image");
  build_app_tiles(port, {app_entry("anvil", "Brindlecot Anvil"), app_entry("lattice", "Brindlecot Lattice")});
  ASSERT_EQ(port.app_count(), 2u);
  EXPECT_TRUE(port.rows()[0].icon.empty());
  EXPECT_FALSE(port.rows()[1].icon.empty());

  // No icons folder at all.
  write_file(root_ / "file", "");
  // Points local application data below a regular file, so no icons folder can be made. The row is
  // still built, with an empty icon and the shortened name.
  const test::ScopedUserFolder unusable(test::UserFolder::local_app_data, root_ / "file" / "x");
  build_app_tiles(port, {app_entry("anvil", "Brindlecot Anvil")});
  ASSERT_EQ(port.app_count(), 1u);
  EXPECT_TRUE(port.rows()[0].icon.empty());
  EXPECT_EQ(port.rows()[0].name, "Anvil");
}

TEST_F(TilesTest, RowsWithoutIconsGetTheirBuiltInIconsLater) {
  test::MemoryUiPort port;
  // Without a model this does nothing and creates none.
  load_builtin_icons(port);  // no list yet
  EXPECT_FALSE(port.has_apps_model());

  // Rows come without icons, and nothing is written to disk yet.
  build_app_tiles_without_icons(
      port, {app_entry("anvil", "Brindlecot Anvil"), app_entry("lattice", "Brindlecot Lattice"),
             app_entry("kvt-td", "KVT")});
  ASSERT_EQ(port.app_count(), 3u);
  for (const AppTile& t : port.rows()) EXPECT_TRUE(t.icon.empty()) << t.id;
  EXPECT_FALSE(fs::exists(root_ / "BrindlecotHub" / "icons" / "anvil.bundled.png"));

  // An icon that arrived meanwhile (a release check) is kept.
  AppTile lattice = port.app_row(1);
  const fs::path other = icon_file("other.png", "anvil");
  lattice.icon = *load_icon_image(other);
  const auto arrived = lattice.icon.rgba;
  port.set_app_row(1, lattice);

  // Only rows whose icon is still empty are filled, each with a single row set rather than a new
  // model. Row 1 keeps the exact pixel buffer it had (compared by pointer), and no lattice file is
  // written.
  load_builtin_icons(port);
  EXPECT_EQ(port.apps_models_set(), 1u);  // rows replaced one by one, not a new list
  ASSERT_EQ(port.app_count(), 3u);
  EXPECT_EQ(port.rows()[0].icon.width, 128);
  EXPECT_FALSE(port.rows()[2].icon.empty());
  EXPECT_NE(*port.rows()[0].icon.rgba, *port.rows()[2].icon.rgba);  // product icon and default icon
  EXPECT_EQ(port.rows()[1].icon.rgba, arrived);
  EXPECT_TRUE(fs::exists(root_ / "BrindlecotHub" / "icons" / "anvil.bundled.png"));
  EXPECT_FALSE(fs::exists(root_ / "BrindlecotHub" / "icons" / "lattice.bundled.png"));
}

// A row with every field set, so that each update shows which fields it keeps.
AppTile full_row() {
  AppTile t;
  t.description = "desc";
  t.download_url = "old-url";
  t.message = "old message";
  t.id = "anvil";
  t.installed_version = "1.0";
  t.latest_version = "1.1";
  t.name = "Anvil";
  t.release_notes_url = "old-notes";
  t.homepage = "home";
  t.progress = 0.5f;
  t.status = code(AppStatus::Downloading);
  return t;
}

TEST_F(TilesTest, EachRowUpdateSetsItsFields) {
  struct Case {
    const char* what;
    std::function<void(UiPort&, const RowRef&)> update;
    std::function<void(AppTile&)> expect;
  };
  // Each case pairs an update with the fields it should change on a full row; every field the
  // expect lambda leaves alone must be kept. The two failure updates keep progress, while a
  // download failure zeroes it and goes back to Plugin.
  const Case cases[] = {
      {"apply_release_check",
       [](UiPort& w, const RowRef& i) {
         apply_release_check(w, i, {"2.0", "2.1", "why", "notes", AppStatus::UpdateAvailable, std::nullopt});
       },
       [](AppTile& t) {
         t.installed_version = "2.0";
         t.latest_version = "2.1";
         t.message = "why";
         t.release_notes_url = "notes";
         t.status = code(AppStatus::UpdateAvailable);
         t.progress = 0;
       }},
      {"apply_plugin_row",
       [](UiPort& w, const RowRef& i) { apply_plugin_row(w, i, "new-url", std::nullopt); },
       [](AppTile& t) {
         t.download_url = "new-url";
         t.message = "";
         t.progress = 0;
         t.status = code(AppStatus::Plugin);
       }},
      {"mark_row_downloading", [](UiPort& w, const RowRef& i) { mark_row_downloading(w, i); },
       [](AppTile& t) {
         t.message = "";
         t.progress = 0;
         t.status = code(AppStatus::Downloading);
       }},
      {"apply_download_progress", [](UiPort& w, const RowRef& i) { apply_download_progress(w, i, 0.25f); },
       [](AppTile& t) {
         t.progress = 0.25f;
         t.status = code(AppStatus::Downloading);
       }},
      {"apply_install_progress", [](UiPort& w, const RowRef& i) { apply_install_progress(w, i, 0.75f); },
       [](AppTile& t) {
         t.progress = 0.75f;
         t.status = code(AppStatus::Downloading);
       }},
      {"apply_install_done", [](UiPort& w, const RowRef& i) { apply_install_done(w, i, "3.0"); },
       [](AppTile& t) {
         t.installed_version = "3.0";
         t.message = "";
         t.progress = 0;
         t.status = code(AppStatus::Installed);
       }},
      {"apply_install_failed", [](UiPort& w, const RowRef& i) { apply_install_failed(w, i, "it broke"); },
       [](AppTile& t) {
         t.message = "it broke";
         t.status = code(AppStatus::Failed);  // progress kept
       }},
      {"apply_no_release_info", [](UiPort& w, const RowRef& i) { apply_no_release_info(w, i); },
       [](AppTile& t) {
         t.message = "no release information";
         t.status = code(AppStatus::Failed);  // progress kept
       }},
      {"apply_download_saved", [](UiPort& w, const RowRef& i) { apply_download_saved(w, i); },
       [](AppTile& t) {
         t.message = "";
         t.progress = 0;
         t.status = code(AppStatus::SavedToDownloads);
       }},
      {"apply_download_failed", [](UiPort& w, const RowRef& i) { apply_download_failed(w, i, "disk full"); },
       [](AppTile& t) {
         t.message = "disk full";
         t.progress = 0;
         t.status = code(AppStatus::Plugin);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::MemoryUiPort port;
    AppTile other = full_row();
    other.id = "other";
    port.set_apps({other, full_row()});
    // The RowRef carries an index and an id; here both point at row 1.
    c.update(port, {1, "anvil"});
    AppTile want = full_row();
    c.expect(want);
    EXPECT_EQ(port.rows()[1], want);
    EXPECT_EQ(port.rows()[0], other);
    // Exactly one row-change notice, for row 1, and no new model.
    EXPECT_EQ(port.row_changes(), std::vector<std::size_t>{1});
    EXPECT_EQ(port.apps_models_set(), 1u);

    // The application's row moved (the list was rebuilt in another order, or shorter): the update
    // goes to the row that holds its id now, wherever its old index points.
    for (const std::size_t stale :
         {std::size_t{1}, std::size_t{2}, std::numeric_limits<std::size_t>::max()}) {
      test::MemoryUiPort moved;
      moved.set_apps({full_row(), other});
      c.update(moved, {stale, "anvil"});
      EXPECT_EQ(moved.rows()[0], want) << stale;
      EXPECT_EQ(moved.rows()[1], other) << stale;
      EXPECT_EQ(moved.row_changes(), std::vector<std::size_t>{0}) << stale;
    }

    // For an application no row holds, and before any list exists: nothing happens.
    c.update(port, {0, "gone"});
    c.update(port, {2, "gone"});
    EXPECT_EQ(port.rows()[0], other);
    EXPECT_EQ(port.row_changes().size(), 1u);
    EXPECT_EQ(port.app_count(), 2u);
    test::MemoryUiPort unbuilt;
    c.update(unbuilt, {0, "anvil"});
    EXPECT_FALSE(unbuilt.has_apps_model());
    EXPECT_EQ(unbuilt.app_count(), 0u);
  }
}

// Only a value of exactly 1.0 switches to Installing. Anything else, 0.999 and NaN included, stays
// Downloading, and the value is stored as given.
TEST_F(TilesTest, InstallProgressSwitchesToInstallingAtOne) {
  struct Case {
    float p;
    AppStatus status;
  };
  const Case cases[] = {{0.0f, AppStatus::Downloading},
                        {0.999f, AppStatus::Downloading},
                        {1.0f, AppStatus::Installing},
                        {std::numeric_limits<float>::quiet_NaN(), AppStatus::Downloading}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    test::MemoryUiPort port;
    port.set_apps({full_row()});
    apply_install_progress(port, {0, "anvil"}, c.p);
    EXPECT_EQ(port.rows()[0].status, code(c.status));
    if (std::isnan(c.p)) {
      EXPECT_TRUE(std::isnan(port.rows()[0].progress));
    } else {
      EXPECT_EQ(port.rows()[0].progress, c.p);
    }
  }
}

// Both updates take an optional icon path and replace the row's icon only when that file loads as
// an image. A non-image, a missing file or no path keeps the built-in icon, compared by value.
TEST_F(TilesTest, ReleaseCheckAndPluginRowReplaceTheIconOnlyWhenItLoads) {
  const fs::path good = icon_file("good.png", "lattice");
  const fs::path bad = root_ / "bad.png";
  write_file(bad, "not an image");
  const std::optional<Image> lattice = load_icon_image(good);
  ASSERT_TRUE(lattice.has_value());

  struct Case {
    const char* what;
    std::optional<fs::path> icon;
    bool replaced;
  };
  const Case cases[] = {{"loads", good, true},
                        {"not an image", bad, false},
                        {"missing", root_ / "missing.png", false},
                        {"no path", std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::MemoryUiPort port;
    build_app_tiles(port, {app_entry("anvil", "Brindlecot Anvil"), app_entry("kvt-td", "KVT")});
    const Image before0 = port.rows()[0].icon;
    const Image before1 = port.rows()[1].icon;
    ASSERT_FALSE(before0.empty());
    // The release check goes to row 0 and the plugin row to row 1, both with the same icon path.
    apply_release_check(port, {0, "anvil"}, {"", "1.0", "", "", AppStatus::Available, c.icon});
    apply_plugin_row(port, {1, "kvt-td"}, "u", c.icon);
    for (const auto& [row, before] : {std::pair{0, before0}, std::pair{1, before1}}) {
      const Image& now = port.rows()[static_cast<std::size_t>(row)].icon;
      if (c.replaced) {
        EXPECT_NE(now, before);
        EXPECT_EQ(now.width, lattice->width);
        EXPECT_EQ(*now.rgba, *lattice->rgba);
      } else {
        EXPECT_EQ(now, before);
      }
    }
  }
}

// Updates posted from another thread wait in the queue until it is run, then apply in posting
// order. The last one names an id no row holds, so six run but only five rows change.
TEST_F(TilesTest, PostedUpdatesRunOnTheUiThreadInOrder) {
  auto port = std::make_shared<test::MemoryUiPort>();
  AppTile first = full_row();
  first.id = "trestle";
  port->set_apps({first, full_row()});
  test::ManualPostTarget posts;
  // The window handle does not keep the port alive; the port expires once the last shared owner
  // lets go.
  const WeakWindow window = test::ManualPostTarget::window(port);

  std::thread worker([&] {
    post_row_update<mark_row_downloading>(window, {1, "anvil"});
    post_row_update<apply_install_progress>(window, {1, "anvil"}, 0.4f);
    post_row_update<apply_install_progress>(window, {1, "anvil"}, 1.0f);
    post_row_update<apply_install_done>(window, {1, "anvil"}, std::string("4.0"));
    post_row_update<apply_install_failed>(window, {0, "trestle"}, std::string("bad signature"));
    post_row_update<apply_download_failed>(window, {7, "gone"}, std::string("no row holds it"));
  });
  worker.join();
  EXPECT_EQ(posts.pending(), 6u);
  EXPECT_EQ(port->rows()[1], full_row());  // nothing happens before the UI thread runs them

  EXPECT_EQ(posts.run_pending(), 6u);
  // Net result of the four row-1 updates: Installed, version 4.0 and progress back to 0.
  EXPECT_EQ(port->rows()[1].status, code(AppStatus::Installed));
  EXPECT_EQ(port->rows()[1].installed_version, "4.0");
  EXPECT_EQ(port->rows()[1].progress, 0.0f);
  EXPECT_EQ(port->rows()[0].message, "bad signature");
  EXPECT_EQ(port->row_changes(), (std::vector<std::size_t>{1, 1, 1, 1, 0}));

  // Run on another thread than the window's, an update does nothing.
  post_row_update<apply_no_release_info>(window, {0, "trestle"});
  std::thread elsewhere([&] { posts.run_pending(); });
  elsewhere.join();
  EXPECT_EQ(port->rows()[0].message, "bad signature");

  // Once the window is gone, posted updates are dropped.
  std::weak_ptr<test::MemoryUiPort> weak = port;
  // Queued, then the port is destroyed: the run still counts the update, but it has no window to
  // change.
  post_row_update<apply_download_saved>(window, {0, "trestle"});
  port.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(posts.run_pending(), 1u);
}

}  // namespace
}  // namespace hub
