/*
 * Checks AppCatalogue, an ordered list of AppEntry values. A lookup by exact id gives the first
 * match, entries() and ids() return copies in list order, and replace() swaps the whole list at
 * once. clone_app_entry is checked too: it must copy an entry field by field.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "catalogue/app_catalogue.h"
#include "support/builders.h"

namespace hub {
namespace {

using test::app_entry;

// The order matters: entries 0 and 3 share "anvil", entry 1 differs only in case, entry 4 has an
// empty id and entry 5 is non-ASCII. Entry 0 also has an empty homepage and a set feed.
std::vector<AppEntry> sample() {
  std::vector<AppEntry> v{app_entry("anvil", "First"),     app_entry("Anvil", "Capital"),
                          app_entry("lattice", "Lattice"), app_entry("anvil", "Second"),
                          app_entry("", "Empty id"),       app_entry("caf\xc3\xa9", "Accent")};
  v[0].homepage = "";  // present but empty
  v[0].windows_feed = "https://api.brindlecot.example/appcast/anvil-windows.xml";
  return v;
}

// The clone must equal the source and keep each optional's presence. Appending to the clone's icon
// data must leave the source's data as it was.
TEST(CloneAppEntry, CopiesEveryFieldKeepingAbsentAndEmptyApart) {
  AppEntry e = app_entry("id", "Name");
  e.icon_url = "";
  e.icon_data = "QUJD";
  e.macos_feed = "m";
  e.windows_feed = "w";
  e.macos_bundle_name = "Name.app";
  e.windows_display_name = "Name";
  e.description = "d";
  e.macos_download = "md";
  e.any_download = "";
  AppEntry copy = clone_app_entry(e);
  EXPECT_EQ(copy, e);
  EXPECT_TRUE(copy.icon_url.has_value());
  EXPECT_FALSE(copy.homepage.has_value());
  EXPECT_FALSE(copy.windows_download.has_value());
  copy.icon_data->append("x");
  EXPECT_EQ(*e.icon_data, "QUJD");
}

TEST(AppCatalogue, LooksUpTheFirstEntryWithTheExactId) {
  const AppCatalogue catalogue(sample());
  struct Case {
    std::string id;
    std::optional<std::size_t> index;
    std::string name;
  };
  // Ids compare byte for byte, with no trimming, case folding or Unicode normalization. A trailing
  // space, upper case or a decomposed accent therefore finds nothing.
  const Case cases[] = {
      {"anvil", 0, "First"},  // two entries share the id: the first wins
      {"Anvil", 1, "Capital"},
      {"lattice", 2, "Lattice"},
      {"", 4, "Empty id"},
      {"caf\xc3\xa9", 5, "Accent"},
      {"anvil ", std::nullopt, ""},
      {"ANVIL", std::nullopt, ""},
      {"cafe\xcc\x81", std::nullopt, ""},  // the same text in another normal form is another id
      {"trestle", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE('"' + c.id + '"');
    EXPECT_EQ(catalogue.app_index(c.id), c.index);
    const std::optional<AppEntry> found = catalogue.find_app(c.id);
    ASSERT_EQ(found.has_value(), c.index.has_value());
    if (found) {
      EXPECT_EQ(found->name, c.name);
    }
  }
  const std::optional<AppEntry> first = catalogue.find_app("anvil");
  ASSERT_TRUE(first.has_value());
  // The match is the whole first sample entry, optional fields included, not just its name.
  EXPECT_EQ(*first, sample()[0]);
}

TEST(AppCatalogue, SnapshotsAndReplacesWhole) {
  AppCatalogue catalogue(sample());
  std::vector<AppEntry> snapshot = catalogue.entries();
  EXPECT_EQ(snapshot, sample());
  EXPECT_EQ(catalogue.ids(),
            (std::vector<std::string>{"anvil", "Anvil", "lattice", "anvil", "", "caf\xc3\xa9"}));

  // After the swap "anvil" sits at index 1, and the old ids are gone.
  catalogue.replace({app_entry("trestle", "Trestle"), app_entry("anvil", "Anvil")});
  EXPECT_EQ(catalogue.ids(), (std::vector<std::string>{"trestle", "anvil"}));
  EXPECT_EQ(catalogue.app_index("anvil"), 1u);
  EXPECT_FALSE(catalogue.find_app("lattice").has_value());
  // Earlier snapshots are copies: they keep what they took.
  EXPECT_EQ(snapshot.size(), 6u);
  EXPECT_EQ(snapshot[2].id, "lattice");

  // A default-built catalogue is empty, and every lookup misses.
  const AppCatalogue empty;
  EXPECT_TRUE(empty.entries().empty());
  EXPECT_TRUE(empty.ids().empty());
  EXPECT_FALSE(empty.app_index("anvil").has_value());
}

// Thread 0 keeps swapping between the six-entry sample and a two-entry list while three threads
// read. Each read must see one list whole: "anvil" is at index 0 in the sample and at index 1 in
// the other, and the size is 6 or 2, never a mix.
TEST(AppCatalogue, ReadersAndReplacementsMayRunOnManyThreads) {
  AppCatalogue catalogue(sample());
  const std::vector<AppEntry> other{app_entry("x", "X"), app_entry("anvil", "Late")};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t == 0) {
          catalogue.replace(i % 2 ? sample() : other);
        } else {
          const auto index = catalogue.app_index("anvil");
          ASSERT_TRUE(index == 0u || index == 1u);
          const std::vector<AppEntry> all = catalogue.entries();
          ASSERT_TRUE(all.size() == 6u || all.size() == 2u);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
}

}  // namespace
}  // namespace hub
