/*
 * Checks ReleaseMap, a map from exact application id to ReleaseInfo that hands out copies. insert
 * replaces any entry with the same id, get returns an optional copy and snapshot copies the whole
 * map, and all three may run at once on many threads.
 */
#include "appcast/release_map.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace hub {
namespace {

// Every field is set except installer_arguments; ed_signature is present but empty.
ReleaseInfo release(std::string version) {
  ReleaseInfo r;
  r.version = std::move(version);
  r.url = "https://dl.example/setup.exe";
  r.ed_signature = "";
  r.release_notes_link = "https://notes.example/";
  return r;
}

TEST(ReleaseMap, InsertReplaceGetSnapshot) {
  ReleaseMap map;
  EXPECT_FALSE(map.get("anvil").has_value());
  EXPECT_TRUE(map.snapshot().empty());

  map.insert("anvil", release("1.0"));
  map.insert("lattice", release("2.0"));
  // A second insert under "anvil" replaces the 1.0 entry rather than adding another.
  map.insert("anvil", release("1.1"));

  const auto anvil = map.get("anvil");
  ASSERT_TRUE(anvil.has_value());
  EXPECT_EQ(anvil->version, "1.1");
  EXPECT_EQ(anvil->ed_signature, "");  // present and empty stays so
  EXPECT_FALSE(anvil->installer_arguments.has_value());
  // Ids are compared case-sensitively.
  EXPECT_FALSE(map.get("Anvil").has_value());

  auto snap = map.snapshot();
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(snap.at("lattice").version, "2.0");

  // Copies are independent of the map.
  snap.at("lattice").version = "changed";
  auto copy = map.get("lattice");
  copy->url = "changed";
  // Changing the snapshot or the copy from get leaves the stored entry as inserted.
  EXPECT_EQ(map.get("lattice"), release("2.0"));
}

TEST(ReleaseMap, ConcurrentWritersAndReaders) {
  ReleaseMap map;
  std::vector<std::thread> threads;
  // Each thread writes only its own key, app<t>, and reads its neighbour's, so after the joins
  // every key must hold its last write, "499".
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&map, t] {
      for (int i = 0; i < 500; ++i) {
        map.insert("app" + std::to_string(t), release(std::to_string(i)));
        (void)map.get("app" + std::to_string((t + 1) % 8));
        if (i % 50 == 0) (void)map.snapshot();
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto snap = map.snapshot();
  ASSERT_EQ(snap.size(), 8u);
  for (const auto& [id, info] : snap) EXPECT_EQ(info.version, "499") << id;
}

}  // namespace
}  // namespace hub
