// The log bundle on real folder trees in a temporary home, its zip read back with libarchive.

#include "log_bundle/log_bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "log_tree.h"
#include "platform/environment.h"
#include "platform/platform.h"
#include "support/links.h"

namespace hub::log_bundle {
namespace {

namespace fs = std::filesystem;
using test::FIXED_NOW;
using test::set_mtime;
using test::write_file;

AppEntry app(std::string id, std::string name, std::optional<std::string> display = std::nullopt) {
  AppEntry e;
  e.id = std::move(id);
  e.name = std::move(name);
  e.windows_display_name = std::move(display);
  return e;
}

using LogSources = test::LogTree;

// The roaming and local bases are passed in that order. The expected list gives the installed
// applications' folders in catalogue order, then the Hub's own folders, which are listed without
// any installed check.
TEST_F(LogSources, CandidatesBasesAndOrder) {
  for (const fs::path& d :
       {roaming_ / "BrindlecotAnvil", local_ / "BrindlecotAnvil", local_ / "BrindlecotAnvilPlus",
        local_ / "Side Car", roaming_ / "BrindlecotTrestle", root_ / "up", roaming_ / "BrindlecotHub",
        local_ / "BrindlecotHub", roaming_ / "Brindlecot Beacon", roaming_ / "SideCar"}) {
    fs::create_directories(d);
  }
  // A plain file with the spaced name must not be taken as a log folder, so roaming_/"Brindlecot
  // Anvil" is absent from the expected list.
  write_file(roaming_ / "Brindlecot Anvil", "a file, not a folder");

  const std::vector<AppEntry> apps = {
      app("anvil", "Brindlecot Anvil"),
      app("beacon", "Brindlecot Beacon"),   // not installed
      app("sidecar", "Side Car"),           // no table row: its name without spaces, then its name
      app("trestle", "../up"),              // a catalogue name that is not one path component
      app("prismplus", "BrindlecotAnvil"),  // reaches folders already taken by the first app
  };
  // The predicate alone decides what counts as installed, and here it is keyed by catalogue name.
  // "Brindlecot Beacon" is left out, so its existing roaming folder is never listed.
  const std::set<std::string> installed = {"Brindlecot Anvil", "Side Car", "../up", "BrindlecotAnvil"};
  const auto sources = find_log_sources(apps, {roaming_, local_},
                                        [&](const AppEntry& a) { return installed.count(a.name) > 0; });
  std::vector<std::pair<std::string, fs::path>> got;
  for (const LogSource& s : sources) got.emplace_back(s.label, s.folder);
  // Labels are the catalogue names as given, even "../up". root_/"up" is never returned, so that
  // name is not joined onto a base. The prismplus entry adds nothing because both of its folders
  // already belong to the Anvil entry, so each folder is listed once.
  const std::vector<std::pair<std::string, fs::path>> want = {
      {"Brindlecot Anvil", roaming_ / "BrindlecotAnvil"},
      {"Brindlecot Anvil", local_ / "BrindlecotAnvil"},
      {"Brindlecot Anvil", local_ / "BrindlecotAnvilPlus"},
      {"Side Car", roaming_ / "SideCar"},
      {"Side Car", local_ / "Side Car"},
      {"../up", roaming_ / "BrindlecotTrestle"},
      {"Brindlecot Hub", roaming_ / "BrindlecotHub"},
      {"Brindlecot Hub", local_ / "BrindlecotHub"},
  };
  EXPECT_EQ(got, want);

  // Without a base, only what the others give; without installed applications, only the Hub's folders.
  const auto hub_only = find_log_sources(apps, {local_}, [](const AppEntry&) { return false; });
  // The roaming base is not passed, so roaming_/"BrindlecotHub" is not found even though it
  // exists.
  ASSERT_EQ(hub_only.size(), 1u);
  EXPECT_EQ(hub_only[0].folder, local_ / "BrindlecotHub");
}

TEST_F(LogSources, ALinkToAFolderCountsAsTheFolderAndADanglingOneAsAbsent) {
  fs::create_directories(root_ / "sidecar-elsewhere");
  // Tests that need links are skipped where none can be made.
  if (!test::make_folder_link(root_ / "sidecar-elsewhere", roaming_ / "SideCar"))
    GTEST_SKIP() << "no symbolic links can be made here";
  // The target root_/"gone" is never created, so this link dangles and local_/"SideCar" yields no
  // source.
  ASSERT_TRUE(test::make_folder_link(root_ / "gone", local_ / "SideCar"));
  const auto sources = find_log_sources({app("sidecar", "Side Car")}, {roaming_, local_},
                                        [](const AppEntry&) { return true; });
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].label, "Side Car");
  // The reported folder is the link's own path, not its target root_/"sidecar-elsewhere".
  EXPECT_EQ(sources[0].folder, roaming_ / "SideCar");
}

// Each case gives a name, whether it already passes as a plain path component, and its made-safe
// form. Separators, backslashes, colons and NUL bytes become "_", so "../../Evil" becomes
// ".._.._Evil". The empty name and names of only one or two dots become underscores, while "..."
// and ".hidden" pass unchanged.
TEST(PathComponents, PlainAndMadeSafe) {
  const std::tuple<std::string, bool, std::string> cases[] = {
      {"Brindlecot Anvil", true, "Brindlecot Anvil"},
      {"A \u2014 \u00dcn\u00ef", true, "A \u2014 \u00dcn\u00ef"},
      {"", false, "_"},
      {".", false, "_"},
      {"..", false, "__"},
      {"...", true, "..."},
      {"../../Evil", false, ".._.._Evil"},
      {"a\\b", false, "a_b"},
      {"C:", false, "C_"},
      {std::string("nul\0byte", 8), false, "nul_byte"},
      {".hidden", true, ".hidden"},
  };
  for (const auto& [name, plain, safe] : cases) {
    EXPECT_EQ(is_plain_component(name), plain) << name;
    EXPECT_EQ(safe_component(name), safe) << name;
    // Every made-safe name must itself pass as plain.
    EXPECT_TRUE(is_plain_component(safe_component(name))) << name;
  }
}

TEST(SummaryText, LayoutSortingSkippedAndNotes) {
  CollectReport r;
  // The listed lines are out of order and two share a path. The expected text sorts them bytewise
  // and keeps both: "B" (0x42) comes before "a" (0x61), then "b", then "Ä" (0xC3 0x84 in UTF-8).
  // "a/x.log — 10 B" comes before "— 4 B" because '1' sorts before '4'.
  r.lines = {"  b/x.log \u2014 1 B", "  B/x.log \u2014 2 B", "  \u00c4/x.log \u2014 3 B",
             "  a/x.log \u2014 4 B", "  a/x.log \u2014 10 B"};
  r.files = 5;
  r.bytes = 2048;
  r.skipped = 3;
  r.notes = {"stopped early: too many log files", "could not copy a/y.log: Is a directory"};
  // A header without a final newline gets one, then a blank line and the Contents line, where 2048
  // bytes show as "2.0 KiB". A non-zero skipped count adds its own line after a blank line, and
  // each note follows with "Note: " in front.
  EXPECT_EQ(
      summary_text("Header\nsecond line", r),
      "Header\nsecond line\n"
      "\n"
      "Contents (5 files, 2.0 KiB). Logs older than 7 days are left out; files over 5.0 MiB are included as "
      "their last 5.0 MiB.\n"
      "  B/x.log \u2014 2 B\n"
      "  a/x.log \u2014 10 B\n"
      "  a/x.log \u2014 4 B\n"
      "  b/x.log \u2014 1 B\n"
      "  \u00c4/x.log \u2014 3 B\n"
      "\n"
      "3 older log file(s) skipped.\n"
      "Note: stopped early: too many log files\n"
      "Note: could not copy a/y.log: Is a directory\n");
  // A header already ending in a newline gets no second one. An empty report shows a placeholder
  // line, with no skipped line and no notes.
  EXPECT_EQ(
      summary_text("Header\n", CollectReport{}),
      "Header\n"
      "\n"
      "Contents (0 files, 0 B). Logs older than 7 days are left out; files over 5.0 MiB are included as "
      "their last 5.0 MiB.\n"
      "  (no recent log files found)\n");
}

TEST(SummaryText, ControlCharactersInLinesAndNotesAreEscaped) {
  struct Case {
    std::string raw;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"  A/evil\n  A/forged.log \u2014 1 B\n.log \u2014 3 B",
       "  A/evil\\n  A/forged.log \u2014 1 B\\n.log \u2014 3 B"},
      {"  A/cr\r.log \u2014 1 B", "  A/cr\\r.log \u2014 1 B"},
      {"  A/tab\t.log \u2014 1 B", "  A/tab\\t.log \u2014 1 B"},
      {std::string("  A/nul") + '\0' + ".log \u2014 1 B", "  A/nul\\x00.log \u2014 1 B"},
      {"  A/esc\x1b[31m.log \u2014 1 B", "  A/esc\\x1b[31m.log \u2014 1 B"},
      {"  A/del\x7f.log \u2014 1 B", "  A/del\\x7f.log \u2014 1 B"},
      {"  A/nel\u0085.log \u2014 1 B", "  A/nel\\x85.log \u2014 1 B"},
      {"  A/ls\u2028ps\u2029.log \u2014 1 B", "  A/ls\\u2028ps\\u2029.log \u2014 1 B"},
      // The escape character itself, so that an escape cannot be faked either.
      {"  A/back\\n.log \u2014 1 B", "  A/back\\\\n.log \u2014 1 B"},
      {"  \u00dcml\u00e4ut \u2014 \uFFFD.log \u2014 1 B", "  \u00dcml\u00e4ut \u2014 \uFFFD.log \u2014 1 B"},
  };
  for (const Case& c : cases) {
    CollectReport r;
    r.lines = {c.raw};
    r.files = 1;
    // The note reuses the raw line without its two-space indent, so notes are checked for the same
    // escaping as listed lines.
    r.notes = {"could not copy " + c.raw.substr(2)};
    const std::string text = summary_text("H\n", r);
    SCOPED_TRACE(c.written);
    EXPECT_NE(text.find("\n" + c.written + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nNote: could not copy " + c.written.substr(2) + "\n"), std::string::npos) << text;
    // The two lines written and nothing else after the Contents line.
    const std::string after = text.substr(text.find("MiB.\n") + 5);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 2) << after;
  }
}

class CollectLogs : public test::LogTree {
 protected:
  // Every collection here measures the seven-day cutoff from FIXED_NOW, so the same files are kept
  // or skipped on each run.
  Result<LogBundle> collect(const std::vector<AppEntry>& apps, std::string_view header = "HEADER") {
    return collect_logs_blocking(apps, header, FIXED_NOW);
  }
  // What is left in the Hub's temporary folder.
  std::set<std::string> temp_left() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(platform::hub_temp_dir().value()))
      names.insert(e.path().filename().string());
    return names;
  }
  // The staging folders (named like the collection) left in the Hub's temporary folder, at any depth.
  std::vector<fs::path> staging_left() const {
    std::vector<fs::path> found;
    const fs::path name = top();
    for (auto it = fs::recursive_directory_iterator(platform::hub_temp_dir().value());
         it != fs::recursive_directory_iterator(); ++it) {
      // Matches on the final name only, so anything named like top() anywhere below the temporary
      // folder is counted.
      if (it->path().filename() == name) found.push_back(it->path());
    }
    return found;
  }
  std::set<std::string> desktop_names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(desktop_)) names.insert(e.path().filename().string());
    return names;
  }
};

TEST_F(CollectLogs, GathersRecentLogsOfInstalledAppsAndTheHubIntoOneTopFolder) {
  // Only Anvil and Trestle are installed. Lattice is passed in the catalogue, but its folder is
  // not searched.
  install("Brindlecot Anvil");
  install("Brindlecot Trestle");
  const fs::path anvil = roaming_ / "BrindlecotAnvil";
  write_file(anvil / "anvil.log", "anvil roaming\n");
  // settings.json, .hidden.log and the .dot folder's inner.log are all absent from the expected
  // zip.
  write_file(anvil / "settings.json", "{}");
  write_file(anvil / ".hidden.log", "hidden\n");
  write_file(anvil / "old.log", "old\n");
  // At eight days old this file is past the seven-day cutoff, so it is skipped and counted. The
  // Hub's 33-day-old log is the other of the two skips.
  set_mtime(anvil / "old.log", FIXED_NOW - std::chrono::hours(24 * 8));
  write_file(anvil / "logs" / "session.txt", "session\n");
  std::string big;
  // Builds just over 6 MiB of numbered lines, so the file is cut to its tail.
  for (int i = 0; big.size() < 6 * 1024 * 1024; ++i) big += "event " + std::to_string(i) + "\n";
  write_file(anvil / "logs" / "big.log", big);
  write_file(anvil / "logs" / ".dot" / "inner.log", "dot folder\n");
  write_file(anvil / "logs" / "a" / "a1.log", "a1\n");
  write_file(anvil / "logs" / "a" / "b" / "b1.log", "b1\n");
  // b1.log, three folders below the Anvil folder, is collected; c1.log, four folders below, is
  // not.
  write_file(anvil / "logs" / "a" / "b" / "c" / "c1.log", "too deep\n");
  // Both Anvil folders hold an anvil.log. Both are counted and listed in the summary, but the zip
  // keeps only the local copy.
  write_file(local_ / "BrindlecotAnvil" / "anvil.log", "anvil local\n");
  write_file(roaming_ / "BrindlecotTrestle" / "logs" / "t.log", "trestle\n");
  // Not installed: not searched.
  write_file(roaming_ / "BrindlecotLattice" / "lattice.log", "lattice\n");
  // The Hub's own folder.
  const fs::path hub = local_ / "BrindlecotHub";
  // From the Hub's folder, only the file under logs is collected; announcements.json and the icon
  // are not.
  write_file(hub / "announcements.json", "{}");
  write_file(hub / "logs" / "hub.log.2024-03-05", "hub today\n");
  write_file(hub / "logs" / "hub.log.2024-02-01", "hub long ago\n");
  set_mtime(hub / "logs" / "hub.log.2024-02-01", FIXED_NOW - std::chrono::hours(24 * 33));
  write_file(hub / "icons" / "anvil.png", "png");

  auto got = collect({app("anvil", "Brindlecot Anvil"), app("trestle", "Brindlecot Trestle"),
                      app("lattice", "Brindlecot Lattice")});
  ASSERT_TRUE(got.ok()) << got.error();

  // The tail is the last LOG_TAIL_LIMIT bytes with the partial first line dropped, so it starts at
  // a whole line. The marker line put before it is not counted in the bytes.
  std::string tail = big.substr(big.size() - LOG_TAIL_LIMIT);
  tail.erase(0, tail.find('\n') + 1);
  // Sizes of the eight collected files: roaming anvil.log 14, local anvil.log 12, session.txt 8,
  // the tail, a1.log 3, b1.log 3, t.log 8 and the Hub log 10. The zip holds only seven of them,
  // because the two anvil.log copies share one path.
  const std::uint64_t bytes = 14 + 12 + 8 + tail.size() + 3 + 3 + 8 + 10;
  EXPECT_EQ(got->files, 8u);
  EXPECT_EQ(got->bytes, bytes);
  EXPECT_EQ(got->archive, archive_path());
  EXPECT_EQ(got->destination, Destination::Desktop);
  // The Desktop holds only the archive, and the Hub's temporary folder is emptied.
  EXPECT_EQ(desktop_names(), std::set<std::string>{archive_path().filename().string()});
  EXPECT_TRUE(temp_left().empty());

  const std::vector<test::ZipEntry> entries = test::read_zip(archive_path());
  ASSERT_FALSE(entries.empty());
  // The zip's first entry is the top folder itself, and every entry lies under it.
  EXPECT_EQ(entries.front().name, top() + "/");
  EXPECT_TRUE(entries.front().dir);
  for (const auto& e : entries) EXPECT_EQ(e.name.rfind(top() + "/", 0), 0u) << e.name;

  const std::string t = top() + "/";
  // The truncated file starts with a marker line giving the kept size and the original size.
  const std::string marker =
      "[Brindlecot Hub: truncated \u2014 showing the last " + format_size(tail.size()) + " of 6.0 MiB]\n";
  std::map<std::string, std::string> files = test::zip_files(archive_path());
  const std::string summary = files[t + "summary.txt"];
  files.erase(t + "summary.txt");
  const std::map<std::string, std::string> want = {
      {t + "Brindlecot Anvil/anvil.log", "anvil local\n"},  // the later source's copy replaces the earlier
      {t + "Brindlecot Anvil/logs/session.txt", "session\n"},
      {t + "Brindlecot Anvil/logs/big.log", marker + tail},
      {t + "Brindlecot Anvil/logs/a/a1.log", "a1\n"},
      {t + "Brindlecot Anvil/logs/a/b/b1.log", "b1\n"},
      {t + "Brindlecot Trestle/logs/t.log", "trestle\n"},
      {t + "Brindlecot Hub/logs/hub.log.2024-03-05", "hub today\n"},
  };
  EXPECT_EQ(files.size(), want.size());
  for (const auto& [name, data] : want) {
    ASSERT_EQ(files.count(name), 1u) << name;
    EXPECT_TRUE(files[name] == data) << name;
  }

  // The listing has a line for each collected copy, both anvil.log sizes included, and the
  // truncated file's line adds its original size.
  EXPECT_EQ(summary,
            "HEADER\n"
            "\n"
            "Contents (8 files, " +
                format_size(bytes) +
                "). Logs older than 7 days are left out; files over 5.0 "
                "MiB are included as their last 5.0 MiB.\n"
                "  Brindlecot Anvil/anvil.log \u2014 12 B\n"
                "  Brindlecot Anvil/anvil.log \u2014 14 B\n"
                "  Brindlecot Anvil/logs/a/a1.log \u2014 3 B\n"
                "  Brindlecot Anvil/logs/a/b/b1.log \u2014 3 B\n"
                "  Brindlecot Anvil/logs/big.log \u2014 " +
                format_size(tail.size()) +
                " (tail of 6.0 MiB)\n"
                "  Brindlecot Anvil/logs/session.txt \u2014 8 B\n"
                "  Brindlecot Hub/logs/hub.log.2024-03-05 \u2014 10 B\n"
                "  Brindlecot Trestle/logs/t.log \u2014 8 B\n"
                "\n"
                "2 older log file(s) skipped.\n");
}

TEST_F(CollectLogs, ALinkedLogsFolderIsFollowedAndLinksBelowItAreNot) {
  install("Brindlecot Trestle");
  write_file(root_ / "trestle-logs" / "t.log", "trestle\n");
  fs::create_directories(roaming_ / "BrindlecotTrestle");
  // Trestle's logs folder is itself a link, and it is followed.
  if (!test::make_folder_link(root_ / "trestle-logs", roaming_ / "BrindlecotTrestle" / "logs"))
    GTEST_SKIP() << "no symbolic links can be made here";
  write_file(root_ / "linked-target" / "x.log", "behind a link\n");
  // This second link sits inside the linked folder and is not followed, so its x.log is not
  // collected and t.log is the only file.
  ASSERT_TRUE(test::make_folder_link(root_ / "linked-target", root_ / "trestle-logs" / "linked"));

  auto got = collect({app("trestle", "Brindlecot Trestle")});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->files, 1u);
  std::map<std::string, std::string> files = test::zip_files(archive_path());
  files.erase(top() + "/summary.txt");
  EXPECT_EQ(files,
            (std::map<std::string, std::string>{{top() + "/Brindlecot Trestle/logs/t.log", "trestle\n"}}));
}

TEST_F(CollectLogs, CapsTheCollectionAt2000Files) {
  // Writes one file past the cap. Collecting stops at LOG_FILE_CAP, and the stop is reported as
  // the summary's last line.
  for (int i = 0; i < 2001; ++i)
    write_file(local_ / "BrindlecotHub" / "logs" / ("f" + std::to_string(i) + ".log"), "x");
  auto got = collect({});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->files, LOG_FILE_CAP);
  const auto files = test::zip_files(archive_path());
  EXPECT_EQ(files.size(), LOG_FILE_CAP + 1);  // and summary.txt
  const std::string summary = files.at(top() + "/summary.txt");
  // 2000 one-byte files make 2000 B, which shows as "2.0 KiB" (2000 / 1024 ≈ 1.95, given to one
  // decimal).
  EXPECT_NE(summary.find("Contents (2000 files, 2.0 KiB)."), std::string::npos);
  const std::string note = "\nNote: stopped early: too many log files\n";
  ASSERT_GE(summary.size(), note.size());
  EXPECT_EQ(summary.substr(summary.size() - note.size()), note);
}

TEST_F(CollectLogs, NoFilesGivesTheSummaryOnlyAndFallsBackToTheProfile) {
  remove_desktop();  // no Desktop
  // Removes the archive from the profile folder when the test ends.
  const test::RemovedAtEnd zip(profile() / archive_path().filename());
  // Anvil is in the catalogue but not installed here, so nothing is found and the zip holds only
  // summary.txt. The header already ends in a newline and gets no second one.
  auto got = collect({app("anvil", "Brindlecot Anvil")}, "HEADER\n");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->files, 0u);
  EXPECT_EQ(got->bytes, 0u);
  EXPECT_EQ(got->destination, Destination::Profile);
  EXPECT_EQ(got->archive, zip.path);
  const auto files = test::zip_files(got->archive);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->second,
            "HEADER\n\nContents (0 files, 0 B). Logs older than 7 days are left out; files over 5.0 MiB are "
            "included "
            "as their last 5.0 MiB.\n  (no recent log files found)\n");
}

TEST_F(CollectLogs, AnArchiveOfTheSameNameIsReplacedAndAFailedZipLeavesNothingBehind) {
  write_file(local_ / "BrindlecotHub" / "logs" / "hub.log.2024-03-05", "hub\n");
  write_file(archive_path(), "an older archive");
  // The plain file of the same name is replaced; the new zip holds the Hub log and the summary.
  auto got = collect({});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(test::zip_files(archive_path()).size(), 2u);

  // The archive's name is taken by a folder that cannot be replaced.
  fs::remove(archive_path());
  write_file(archive_path() / "keep.txt", "mine");
  // With a folder holding the name, the error starts "zip failed: ", the folder and its file stay
  // as they were, and the temporary folder is emptied.
  got = collect({});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().rfind("zip failed: ", 0), 0u) << got.error();
  EXPECT_EQ(desktop_names(), std::set<std::string>{archive_path().filename().string()});
  EXPECT_EQ(test::read_file(archive_path() / "keep.txt"), "mine");
  EXPECT_TRUE(temp_left().empty());
}

TEST_F(CollectLogs, CatalogueNamesStayInsideTheStagingFolderAndNamesAreUtf8) {
  // Installed under its display name; its catalogue name would climb out of the staging folder.
  write_file(programs_ / "Evil" / "Evil.exe", "MZ");
  const fs::path logs = roaming_ / "BrindlecotAnvil" / "logs";
  // A name that is not valid UTF-8 (where names are UTF-16, one made from it, with U+FFFD in its place).
  write_file(logs / platform::path_from_utf8("bad\xff.log"), "bytes\n");
  write_file(logs / platform::path_from_utf8("\u00dcn\u00efcode \u2014 log.log"), "unicode\n");
  // Installed is judged here by the display name "Evil", matching the program folder written
  // above, while the logs are found in roaming_/"BrindlecotAnvil". The zip path uses the made-safe
  // ".._.._Evil", but the summary line keeps the catalogue name "../../Evil".
  auto got = collect({app("anvil", "../../Evil", "Evil")});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->files, 2u);
  const auto files = test::zip_files(archive_path());
  const std::string t = top() + "/.._.._Evil/logs/";
  // The byte that is not valid UTF-8 appears as U+FFFD, both in the zip entry name and in the
  // summary.
  EXPECT_EQ(files.count(t + "bad\uFFFD.log"), 1u);
  EXPECT_EQ(files.count(t + "\u00dcn\u00efcode \u2014 log.log"), 1u);
  const std::string summary = files.at(top() + "/summary.txt");
  EXPECT_NE(summary.find("  ../../Evil/logs/bad\uFFFD.log \u2014 6 B\n"), std::string::npos) << summary;
  // Nothing was written beside the staging folder.
  for (const auto& e : fs::directory_iterator(platform::hub_temp_dir().value())) {
    ADD_FAILURE() << "left behind: " << e.path();
  }
  EXPECT_FALSE(fs::exists(temp_ / "Evil"));
}

TEST_F(CollectLogs, StagingAndSummaryFailures) {
  // A summary that cannot be written (an installed application's folder has its name): the staging
  // folder stays for a look at what was gathered.
  write_file(programs_ / "summary.txt" / "summarytxt.exe", "MZ");
  // An application named "summary.txt" puts a folder of that name into the staging folder, so the
  // summary file cannot be written there.
  write_file(roaming_ / "summary.txt" / "x.log", "x\n");
  auto got = collect({app("other", "summary.txt")});
  ASSERT_FALSE(got.ok());
  // On this failure the staging folder is kept with what was gathered, and no archive reaches the
  // Desktop.
  const std::vector<fs::path> left = staging_left();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(got.error(),
            "cannot write summary: " + test::reason_it_cannot_be_written(left[0] / "summary.txt"));
  EXPECT_TRUE(fs::exists(left[0] / "summary.txt" / "x.log"));
  EXPECT_TRUE(desktop_names().empty());

  // No temporary folder can be made.
  write_file(root_ / "not-a-folder", "");
  // The temporary folder is pointed below a plain file, so it cannot be created.
  folder(test::UserFolder::temp, root_ / "not-a-folder" / "tmp");
  fs::remove_all(temp_);
  got = collect({});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().rfind("cannot create staging folder: ", 0), 0u) << got.error();
  EXPECT_TRUE(desktop_names().empty());
}

TEST_F(CollectLogs, ALineBreakInAFileNameForgesNoSummaryLine) {
  const fs::path logs = local_ / "BrindlecotHub" / "logs";
  write_file(logs / "hub.log", "hub\n");
  const std::string evil = "x.log\n  Brindlecot Hub/logs/forged.log \u2014 1 B\nNote: forged";
  // The file name itself holds line breaks that imitate a listed line and a note.
  write_file(logs / evil, "evil\n");
  auto got = collect({});
  ASSERT_TRUE(got.ok()) << got.error();
  const auto files = test::zip_files(archive_path());
  EXPECT_EQ(files.at(top() + "/Brindlecot Hub/logs/" + evil), "evil\n");  // the file keeps its name
  const std::string summary = files.at(top() + "/summary.txt");
  // The listing shows the name with each line break escaped, followed by the file's 5 bytes, so
  // neither imitation starts a line of the summary.
  EXPECT_NE(
      summary.find("\n  Brindlecot Hub/logs/x.log\\n  Brindlecot Hub/logs/forged.log \u2014 1 B\\nNote: "
                   "forged \u2014 5 B\n"),
      std::string::npos)
      << summary;
  EXPECT_EQ(summary.find("\n  Brindlecot Hub/logs/forged.log"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("\nNote: forged"), std::string::npos) << summary;
}

TEST_F(CollectLogs, AnotherCollectionOfTheSameNameIsLeftAlone) {
  write_file(local_ / "BrindlecotHub" / "logs" / "hub.log", "mine\n");
  // What another Hub on this profile, collecting in the same second, has staged so far.
  const fs::path other = platform::hub_temp_dir().value() / top();
  write_file(other / "Brindlecot Hub" / "logs" / "theirs.log", "theirs\n");
  write_file(other / "summary.txt", "their summary\n");

  // The other folder's files stay as they were, and afterwards that folder is the only thing left
  // in the temporary folder.
  auto got = collect({});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(test::read_file(other / "Brindlecot Hub" / "logs" / "theirs.log"), "theirs\n");
  EXPECT_EQ(test::read_file(other / "summary.txt"), "their summary\n");
  const auto files = test::zip_files(archive_path());
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at(top() + "/Brindlecot Hub/logs/hub.log"), "mine\n");
  EXPECT_EQ(files.at(top() + "/summary.txt").rfind("HEADER\n", 0), 0u);
  EXPECT_EQ(temp_left(), std::set<std::string>{top()});
}

// Each round starts two collections at once with the same fixed time. Each must report all 200
// files, the archive must hold them all plus the summary, and nothing may stay in the temporary
// folder.
TEST_F(CollectLogs, TwoCollectionsInTheSameSecondEachPublishEveryLog) {
  const fs::path logs = local_ / "BrindlecotHub" / "logs";
  for (int i = 0; i < 200; ++i) write_file(logs / ("f" + std::to_string(i) + ".log"), std::string(2000, 'x'));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::optional<Result<LogBundle>> first, second;
    // Each thread writes only its own optional, and both are read only after both joins.
    std::thread a([&] { first.emplace(collect({})); });
    std::thread b([&] { second.emplace(collect({})); });
    a.join();
    b.join();
    for (const auto* got : {&*first, &*second}) {
      ASSERT_TRUE(got->ok()) << got->error();
      EXPECT_EQ(got->value().files, 200u);
    }
    EXPECT_EQ(test::zip_files(archive_path()).size(), 201u);
    EXPECT_TRUE(temp_left().empty());
  }
}

}  // namespace
}  // namespace hub::log_bundle
