// The removal of temporaries that the Hub's writers left behind, on folders of a temporary home.
#include "handlers/stale_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_env.h"

namespace hub {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(StaleTemporaries, OnlyTheHubsOwnNamesGoAndOnlyOnceOld) {
  test::TempDir tmp("hub-stale-");
  TemporaryPlaces places;
  places.announcements_folder = tmp.path() / "data";
  places.icon_folder = tmp.path() / "icons";
  places.hub_temp_folder = tmp.path() / "temp";
  places.zip_folders = {tmp.path() / "Desktop", tmp.path() / "home"};
  places.download_folders = {tmp.path() / "Downloads", *places.hub_temp_folder};
  for (const fs::path& f : {*places.announcements_folder, *places.icon_folder, *places.hub_temp_folder,
                            places.zip_folders[0], places.zip_folders[1], places.download_folders[0]})
    fs::create_directories(f);
  const fs::path downloads = places.download_folders[0];
  const auto now = fs::file_time_type::clock::now();
  const std::string gone_pid = "999999999";  // above any pid_max
  const std::string my_pid = std::to_string(::getpid());

  struct Case {
    fs::path path;
    bool folder;
    bool old;
    bool goes;
  } cases[] = {
      // The writers' temporaries, left long ago: they go.
      {*places.announcements_folder / ".announcements.json.a1B2c3.tmp", false, true, true},
      {*places.icon_folder / ("." + gone_pid + "-0.tmp"), false, true, true},
      {*places.hub_temp_folder / "logs-Ab12Cd", true, true, true},
      {*places.hub_temp_folder / "BrindlecotHub-Logs-2026-01-02-030405", true, true, true},
      {places.zip_folders[0] / ".BrindlecotHub-Logs-2026-01-02-030405.zip.0a1b2c3d.tmp", false, true, true},
      // An unfinished zip as earlier Hubs named it.
      {places.zip_folders[0] / ".BrindlecotHub-Logs-2026-01-02-030407.zip.0a1b2c3d.part", false, true, true},
      {places.zip_folders[1] / ".BrindlecotHub-Logs-2026-01-02-030405.zip.deadbeef.tmp", false, true, true},
      {downloads / ".BrindlecotHub-download-0123456789abcdef.tmp", false, true, true},
      {*places.hub_temp_folder / ".BrindlecotHub-download-fedcba9876543210.tmp", false, true, true},
      // The same names just written: a writer may still be at work.
      {*places.announcements_folder / ".announcements.json.zzzzzz.tmp", false, false, false},
      {*places.icon_folder / ("." + gone_pid + "-1.tmp"), false, false, false},
      {*places.hub_temp_folder / "logs-Ab12Ce", true, false, false},
      {*places.hub_temp_folder / "BrindlecotHub-Logs-2026-01-02-030406", true, false, false},
      {places.zip_folders[0] / ".BrindlecotHub-Logs-2026-01-02-030406.zip.0a1b2c3e.tmp", false, false, false},
      {downloads / ".BrindlecotHub-download-0123456789abcdee.tmp", false, false, false},
      // An icon temporary of a process that runs.
      {*places.icon_folder / ("." + my_pid + "-7.tmp"), false, true, false},
      // What the writers keep, and names that are not theirs, however old.
      {*places.announcements_folder / "announcements.json", false, true, false},
      {*places.announcements_folder / "announcements.json.bak", false, true, false},
      {*places.announcements_folder / "announcements.json.backup", false, true, false},
      {*places.announcements_folder / "announcements.json.old123", false, true, false},
      {*places.announcements_folder / "announcements.json.a1b2c3d", false, true, false},
      {*places.announcements_folder / ".announcements.json.a1b2c3", false, true, false},
      {*places.announcements_folder / "announcements.json.a1b2c3.tmp", false, true, false},
      {*places.announcements_folder / ".announcements.json.a1b2c.tmp", false, true, false},
      {*places.icon_folder / "anvil.bundled.png", false, true, false},
      {*places.icon_folder / ".12-x.tmp", false, true, false},
      {*places.icon_folder / ".12-3.tmp.png", false, true, false},
      {*places.hub_temp_folder / "install-0123456789abcdef-AbCdEf", true, true, false},
      {*places.hub_temp_folder / "plugin.zip", false, true, false},
      {*places.hub_temp_folder / "logs-Ab12Cd7", true, true, false},
      {*places.hub_temp_folder / "logs-old", true, true, false},
      {*places.hub_temp_folder / "BrindlecotHub-Logs-not-a-folder", false, true, false},
      {places.zip_folders[0] / "BrindlecotHub-Logs-2026-01-02-030405.zip", false, true, false},
      {places.zip_folders[0] / ".notes.zip.0a1b2c3d.part", false, true, false},
      {places.zip_folders[0] / ".BrindlecotHub-Logs-x.zip.0A1B2C3D.part", false, true, false},
      {places.zip_folders[1] / ".BrindlecotHub-Logs-x.zip.part", false, true, false},
      {places.zip_folders[1] / "BrindlecotHub-Logs-x.zip.0a1b2c3d.tmp", false, true, false},
      {downloads / "plugin.zip.part", false, true, false},
      {downloads / "plugin.zip", false, true, false},
      {downloads / ".BrindlecotHub-download-0123456789ABCDEF.tmp", false, true, false},
      {downloads / ".BrindlecotHub-download-0123456789abcde.tmp", false, true, false},
      {downloads / "BrindlecotHub-download-0123456789abcdef.tmp", false, true, false},
      {downloads / ".announcements.json.a1B2c3.tmp", false, true, false},
  };
  for (const Case& c : cases) {
    if (c.folder) {
      fs::create_directories(c.path / "inside");
      std::ofstream(c.path / "inside" / "app.log") << "log";
    } else {
      std::ofstream(c.path) << "x";
    }
    fs::last_write_time(c.path, c.old ? now - STALE_AFTER - 1min : now - 1min);
  }
  // A link of a stale name is not a temporary of the Hub's: it stays, and what it points at too.
  const fs::path target = tmp.path() / "elsewhere";
  fs::create_directories(target);
  fs::create_directory_symlink(target, *places.hub_temp_folder / "BrindlecotHub-Logs-link");

  std::size_t going = 0;
  for (const Case& c : cases) going += c.goes;
  EXPECT_EQ(remove_stale_temporaries(places, now), going);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), !c.goes) << c.path;
  EXPECT_TRUE(fs::is_symlink(*places.hub_temp_folder / "BrindlecotHub-Logs-link"));
  EXPECT_TRUE(fs::exists(target));

  // Places that are unknown or missing are skipped.
  TemporaryPlaces none;
  none.zip_folders = {tmp.path() / "missing"};
  EXPECT_EQ(remove_stale_temporaries(none, now), 0u);
}

}  // namespace
}  // namespace hub
