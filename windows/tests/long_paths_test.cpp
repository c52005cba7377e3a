// A folder whose path is 300 UTF-16 units long: the listing, the calls on what it lists, the detection
// of an application installed there, a log collection and the sweep of stale temporaries each read that
// folder, never the working folder (which holds look-alikes of everything there).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "handlers/stale_files.h"
#include "installed_apps/installed.h"
#include "log_bundle/log_copy.h"
#include "log_bundle/zip_writer.h"
#include "platform/listing.h"
#include "win_test_support.h"

namespace hub {
namespace {

namespace fs = std::filesystem;
using platform::EntryType;
using test::TempDir;

// The folder is created through long_path so that CreateDirectoryW takes the full length. A failed
// assertion here returns only from this function, so callers check HasFatalFailure.
void make_folder(const fs::path& p) {
  ASSERT_TRUE(::CreateDirectoryW(platform::long_path(p).c_str(), nullptr)) << test::utf8(p);
}

// The file is opened through long_path as well. Checking good() after the write catches a file
// that could not be opened or written.
void write(const fs::path& p, std::string_view bytes) {
  std::ofstream out(platform::long_path(p), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << test::utf8(p);
}

// The names are sorted so that comparisons do not depend on the order the listing gives.
std::vector<std::string> names(const std::vector<platform::FolderEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(test::utf8(e.path.filename()));
  std::sort(out.begin(), out.end());
  return out;
}

class LongFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parts of 60 units under the temporary folder, up to 300 units in all.
    fs::path p = tmp_.path();
    // Each part takes up to 60 units plus one for the separator. For example, from a 40-unit
    // temporary folder the path grows to 101, 162, 223 and 284, and the last part is 15 units
    // long, ending exactly at 300.
    while (p.native().size() < 300) {
      const std::size_t part = std::min<std::size_t>(60, 300 - p.native().size() - 1);
      p /= std::wstring(part < 1 ? 1 : part, L'd');
      make_folder(p);
      // Set-up stops at the first folder that could not be made, because make_folder's assertion
      // only left that function.
      if (HasFatalFailure()) return;
      // The first folder is kept so that TearDown can remove the whole chain starting from it.
      if (first_.empty()) first_ = p;
    }
    long_ = p;
    ASSERT_EQ(long_.native().size(), 300u);
    // The working folder, with the same names as the long folder.
    before_ = fs::current_path();
    // Any call that resolved a name against the working folder would now land in the decoy folder
    // instead.
    fs::current_path(decoy_.path());
  }
  void TearDown() override {
    fs::current_path(before_);
    // Removed here: the temporary folder's own clean-up does not reach that far.
    if (!first_.empty()) (void)platform::remove_tree(first_);
  }
  fs::path in_decoy(const char* name) const { return decoy_.path() / name; }

  TempDir tmp_{"hub-long-"};
  TempDir decoy_{"hub-work-"};
  fs::path first_;  // the first folder below the temporary folder
  fs::path long_;
  fs::path before_;
};

TEST_F(LongFolder, TheListingAndTheCallsOnItsEntriesReachTheFolderItself) {
  write(long_ / "a.log", "12345");
  make_folder(long_ / "sub");
  std::ofstream(in_decoy("decoy.log")) << "decoy";

  auto listed = platform::list_folder(long_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"a.log", "sub"}));
  for (const auto& e : *listed) {
    EXPECT_EQ(e.path.parent_path(), platform::long_path(long_));  // the form every call takes as it is
    EXPECT_EQ(e.type, e.path.filename() == "sub" ? EntryType::Directory : EntryType::File);
  }

  const auto file = platform::entry_at(long_ / "a.log");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->type, EntryType::File);
  EXPECT_EQ(file->size, 5u);
  const auto age = std::chrono::file_clock::now() - file->modified;
  // The absolute value lets the file time lie ahead of the clock as well as behind it, by up to
  // five minutes.
  EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(5));
  EXPECT_EQ(platform::followed_type(long_ / "sub"), EntryType::Directory);
  EXPECT_FALSE(platform::entry_at(long_ / "missing"));

  ASSERT_TRUE(platform::rename_entry(long_ / "a.log", long_ / "sub" / "b.log").ok());
  EXPECT_EQ(names(platform::list_folder(long_ / "sub").value()), std::vector<std::string>{"b.log"});
  ASSERT_TRUE(platform::remove_tree(long_ / "sub").ok());
  EXPECT_TRUE(platform::list_folder(long_).value().empty());
  // The decoy's file survives both the rename and the removal of the tree.
  EXPECT_TRUE(fs::exists(in_decoy("decoy.log")));
  EXPECT_FALSE(platform::list_folder(long_ / "missing").ok());
}

// A copy of the versioned helper sits in the long folder, and copies of no_resource sit under the
// same names in the working folder. The exe found must be the long one, with its version read from
// it.
TEST_F(LongFolder, AnApplicationInstalledThereIsFoundWithItsVersion) {
  make_folder(long_ / "Anvil Studio");
  make_folder(long_ / "Anvil Studio" / "bin");
  const fs::path exe = long_ / "Anvil Studio" / "bin" / "Anvil Studio.exe";
  ASSERT_TRUE(::CopyFileW(test::helper("versioned").c_str(), platform::long_path(exe).c_str(), FALSE));
  fs::create_directories(in_decoy("bin"));
  fs::copy_file(test::helper("no_resource"), in_decoy("Anvil Studio.exe"));
  fs::copy_file(test::helper("no_resource"), in_decoy("bin") / "Anvil Studio.exe");

  const std::optional<fs::path> found = find_app_exe(long_ / "Anvil Studio", "Anvil Studio");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, exe);
  EXPECT_EQ(exe_version(*found), "2.5.0-rc1");
}

TEST_F(LongFolder, ALogCollectionCopiesAndZipsTheFolderItself) {
  write(long_ / "hub.log", "a line\n");
  std::ofstream(in_decoy("decoy.log")) << "decoy\n";

  log_bundle::CollectReport report;
  const fs::path target = long_ / "staging";
  // The cut-off lies 24 hours before now. hub.log, written moments earlier, is the one file
  // expected.
  log_bundle::copy_log_folder(long_, target, "Hub", std::chrono::system_clock::now() - std::chrono::hours(24),
                              report, true);
  EXPECT_EQ(report.files, 1u);
  // The message, with its call to front, is evaluated only when the expectation fails, that is,
  // only when notes is not empty.
  EXPECT_TRUE(report.notes.empty()) << report.notes.front();
  ASSERT_EQ(report.lines.size(), 1u);
  EXPECT_NE(report.lines[0].find("Hub/hub.log"), std::string::npos) << report.lines[0];
  EXPECT_EQ(names(platform::list_folder(target).value()), std::vector<std::string>{"hub.log"});

  const fs::path archive = long_ / "logs.zip";
  const auto zipped = log_bundle::zip_folder(target, archive);
  ASSERT_TRUE(zipped.ok()) << zipped.error();
  std::ifstream in(platform::long_path(archive), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Entry names in the archive start with the staging folder's name, and no byte of the decoy file
  // may appear.
  EXPECT_NE(bytes.find("staging/hub.log"), std::string::npos);
  EXPECT_EQ(bytes.find("decoy"), std::string::npos);
  // Only the archive and the staging folder: the part file was renamed over the archive.
  EXPECT_EQ(names(platform::list_folder(long_).value()),
            (std::vector<std::string>{"hub.log", "logs.zip", "staging"}));
}

// The sweep is told the time is an hour past STALE_AFTER from now. Only logs-abc123 is counted and
// removed; kept stays, and the look-alike folder in the working folder is untouched.
TEST_F(LongFolder, TheStartUpSweepRemovesTheStaleTemporariesThereAndNothingInTheWorkingFolder) {
  make_folder(long_ / "logs-abc123");
  write(long_ / "logs-abc123" / "summary.txt", "x");
  make_folder(long_ / "kept");
  fs::create_directories(in_decoy("logs-xyz789"));

  TemporaryPlaces places;
  // Only the Hub's temporary folder is set, and it points at the long folder.
  places.hub_temp_folder = long_;
  const auto later = std::chrono::file_clock::now() + STALE_AFTER + std::chrono::hours(1);
  EXPECT_EQ(remove_stale_temporaries(places, later), 1u);
  EXPECT_EQ(names(platform::list_folder(long_).value()), std::vector<std::string>{"kept"});
  EXPECT_TRUE(fs::exists(in_decoy("logs-xyz789")));
}

}  // namespace
}  // namespace hub
