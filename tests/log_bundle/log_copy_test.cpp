// Copying one log folder, on real folder trees, and the text helpers of log collection.

#include "log_bundle/log_copy.h"

#include <gtest/gtest.h>

#include <set>

#include "log_tree.h"
#include "platform/environment.h"
#include "support/linux_only.h"

namespace hub::log_bundle {
namespace {

namespace fs = std::filesystem;
using test::set_mtime;
using test::write_file;

// The age limit for copied logs. Files last modified before now_ minus this are skipped and
// counted in report_.skipped.
constexpr std::chrono::system_clock::duration WEEK = std::chrono::hours(24 * 7);

// Each test gets a source folder, a staging target under the temporary root and a cutoff one week
// back. It also gets one report that every copy adds to, so counts build up across calls unless
// the test resets it.
class CopyLogFolder : public test::LogTree {
 protected:
  // LogTree::SetUp must run first, because root_ comes from it. dst_ is not created here: whether
  // the copy creates it is under test.
  void SetUp() override {
    LogTree::SetUp();
    src_ = root_ / "src";
    dst_ = root_ / "staging" / "App";
    fs::create_directories(src_);
    // On a whole second: the C++ library's Windows form sets and reads file times in whole seconds.
    now_ = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // The cutoff itself still counts as recent: a file modified exactly at cutoff_ is copied.
    cutoff_ = now_ - WEEK;
  }
  // The label is the prefix of every report line and note, e.g. "App" gives "  App/at.log — 2 B".
  void copy(bool filter, std::string_view label = "App") {
    copy_log_folder(src_, dst_, label, cutoff_, report_, filter);
  }
  // The error_code form keeps a missing dst_ from throwing: the loop then runs zero times and the
  // set is empty.
  std::set<std::string> copied() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dst_, ec)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path src_, dst_;
  std::chrono::system_clock::time_point now_, cutoff_;
  CollectReport report_;
};

// With the filter, a name is kept only if it ends in ".log" or has ".log." inside it, matched
// case-sensitively, which is why service.LOG and changelog are dropped. Dot names, symlinks,
// folders and pipes are passed over with or without the filter, and none of them counts as
// skipped.
TEST_F(CopyLogFolder, NameFilterDotNamesAndEntryKinds) {
  for (const char* n : {"service.log", "service.log.1", "hub.log.2025-01-01", "service.LOG", "changelog",
                        "service.txt", ".service.log", ".hidden"}) {
    write_file(src_ / n, "x\n");
  }
  write_file(root_ / "elsewhere" / "real.log", "outside\n");
  // Links are not followed, neither to a file nor to a folder, even when the target lies outside
  // the source.
  fs::create_symlink(root_ / "elsewhere" / "real.log", src_ / "link.log");
  fs::create_directory_symlink(root_ / "elsewhere", src_ / "dirlink.log");
  // A folder named like a log is not descended into, so inner.log never appears.
  fs::create_directories(src_ / "sub.log");
  write_file(src_ / "sub.log" / "inner.log", "x\n");
  // A pipe named like a log: opening it would wait for a writer for ever.
  ASSERT_TRUE(test::make_fifo(src_ / "pipe.log"));

  copy(true);
  EXPECT_EQ(copied(), (std::set<std::string>{"service.log", "service.log.1", "hub.log.2025-01-01"}));
  EXPECT_EQ(report_.files, 3u);
  // Three files of "x\n", 2 bytes each, give 6.
  EXPECT_EQ(report_.bytes, 6u);
  EXPECT_EQ(report_.skipped, 0u);
  EXPECT_TRUE(report_.notes.empty());
  EXPECT_EQ(report_.lines.size(), 3u);

  // dst_ and the report are cleared because both would still hold the first run's copies and
  // counts.
  fs::remove_all(dst_);
  report_ = {};
  copy(false);
  EXPECT_EQ(copied(), (std::set<std::string>{"service.log", "service.log.1", "hub.log.2025-01-01",
                                             "service.LOG", "changelog", "service.txt"}));
  EXPECT_EQ(report_.files, 6u);
}

// before.log is one microsecond older than the cutoff and is the only file skipped for age.
// old.txt fails the name filter first and so adds nothing to skipped. An empty log is still copied
// and reported as 0 B.
TEST_F(CopyLogFolder, SevenDayCutoffAndNoEmptyTarget) {
  write_file(src_ / "at.log", "a\n");
  set_mtime(src_ / "at.log", cutoff_);
  write_file(src_ / "before.log", "b\n");
  set_mtime(src_ / "before.log", cutoff_ - std::chrono::microseconds(1));
  write_file(src_ / "old.txt", "c\n");  // filtered out before its age is looked at
  set_mtime(src_ / "old.txt", cutoff_ - std::chrono::hours(48));
  write_file(src_ / "empty.log", "");

  copy(true);
  EXPECT_EQ(copied(), (std::set<std::string>{"at.log", "empty.log"}));
  EXPECT_EQ(report_.skipped, 1u);
  EXPECT_EQ(report_.files, 2u);
  std::multiset<std::string> lines(report_.lines.begin(), report_.lines.end());
  EXPECT_EQ(lines, (std::multiset<std::string>{"  App/at.log \u2014 2 B", "  App/empty.log \u2014 0 B"}));

  // A folder whose files are all filtered out or too old leaves no folder in the staging area.
  fs::remove_all(src_);
  fs::create_directories(src_);
  write_file(src_ / "notes.txt", "n\n");
  write_file(src_ / "stale.log", "s\n");
  set_mtime(src_ / "stale.log", cutoff_ - std::chrono::seconds(1));
  fs::remove_all(dst_);
  copy(true);
  EXPECT_FALSE(fs::exists(dst_));
  EXPECT_EQ(report_.skipped, 2u);
}

// A file above LOG_TAIL_LIMIT is cut to its last LOG_TAIL_LIMIT bytes, minus everything up to and
// including the first line feed in that window. A one-line marker giving both sizes precedes the
// tail. report_.bytes counts only the tail, without the marker.
TEST_F(CopyLogFolder, LargeFilesAreCopiedAsTheirTail) {
  const std::uint64_t limit = LOG_TAIL_LIMIT;
  // Numbered lines are built up to 6 MiB, then cut at exactly 6 MiB with the last byte forced to a
  // line feed, so the file ends on a whole line.
  std::string six_mib;
  for (int i = 0; six_mib.size() < 6 * 1024 * 1024; ++i)
    six_mib += "line " + std::to_string(i) + " of a big log\n";
  six_mib.resize(6 * 1024 * 1024);
  six_mib.back() = '\n';
  struct Case {
    const char* name;
    std::string content;
    std::string want_data;    // what the copy holds after the marker
    std::string want_marker;  // empty: copied whole
    std::string want_line;
  } cases[] = {
      {"exact.log", std::string(limit - 1, 'a') + "\n", std::string(limit - 1, 'a') + "\n", "",
       "  App/exact.log \u2014 5.0 MiB"},
      {"plus-one.log", "ab\n" + std::string(limit - 2, 'c'), std::string(limit - 2, 'c'),
       "[Brindlecot Hub: truncated \u2014 showing the last 5.0 MiB of 5.0 MiB]\n",
       "  App/plus-one.log \u2014 5.0 MiB (tail of 5.0 MiB)"},
      {"no-lf.log", std::string(limit + 10, 'z'), std::string(limit, 'z'),
       "[Brindlecot Hub: truncated \u2014 showing the last 5.0 MiB of 5.0 MiB]\n",
       "  App/no-lf.log \u2014 5.0 MiB (tail of 5.0 MiB)"},
      {"last-lf.log", std::string(limit + 5, 'q') + "\n", "",
       "[Brindlecot Hub: truncated \u2014 showing the last 0 B of 5.0 MiB]\n",
       "  App/last-lf.log \u2014 0 B (tail of 5.0 MiB)"},
      {"six.log", six_mib, "", "", ""},
  };
  // The 6 MiB log: its tail starts after the first line feed of its last 5 MiB.
  {
    // The expected tail is derived the same way: take the last limit bytes, then drop through the
    // first line feed.
    std::string tail = six_mib.substr(six_mib.size() - limit);
    tail.erase(0, tail.find('\n') + 1);
    cases[4].want_data = tail;
    cases[4].want_marker =
        "[Brindlecot Hub: truncated \u2014 showing the last " + format_size(tail.size()) + " of 6.0 MiB]\n";
    cases[4].want_line = "  App/six.log \u2014 " + format_size(tail.size()) + " (tail of 6.0 MiB)";
    // The tail is shorter than the limit, because the window's partial first line is dropped.
    ASSERT_LT(tail.size(), limit);
  }
  std::uint64_t want_bytes = 0;
  for (const Case& c : cases) {
    write_file(src_ / c.name, c.content);
    want_bytes += c.want_data.size();
  }
  copy(true);
  EXPECT_EQ(report_.files, std::size(cases));
  EXPECT_EQ(report_.bytes, want_bytes);
  std::set<std::string> lines(report_.lines.begin(), report_.lines.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = test::read_file(dst_ / c.name);
    ASSERT_GE(copy.size(), c.want_marker.size());
    EXPECT_EQ(copy.substr(0, c.want_marker.size()), c.want_marker);
    // Comparing with == keeps a failure from printing megabytes of text: only the copy's size is
    // shown.
    EXPECT_TRUE(copy.substr(c.want_marker.size()) == c.want_data) << "copy of " << copy.size() << " bytes";
    EXPECT_EQ(lines.count(c.want_line), 1u) << c.want_line;
  }
}

// With files one below LOG_FILE_CAP, one file is copied, the cap is reached, and the copy stops
// with NOTE_TOO_MANY_FILES.
TEST_F(CopyLogFolder, StopsAtTheFileCapWithOneNote) {
  for (int i = 0; i < 3; ++i) write_file(src_ / ("f" + std::to_string(i) + ".log"), "x");
  report_.files = LOG_FILE_CAP - 1;
  copy(true);
  EXPECT_EQ(report_.files, LOG_FILE_CAP);
  EXPECT_EQ(copied().size(), 1u);
  EXPECT_EQ(report_.notes, std::vector<std::string>{std::string(NOTE_TOO_MANY_FILES)});

  // Every later folder with an entry ends at its first one, whatever it is; the note stays single.
  const fs::path other = root_ / "other";
  // Once the cap is reached, even a folder holding only a dot file gets no staging folder, and
  // push_note keeps the note single.
  write_file(other / ".dotfile", "x");
  copy_log_folder(other, root_ / "staging" / "Other", "Other", cutoff_, report_, false);
  EXPECT_FALSE(fs::exists(root_ / "staging" / "Other"));
  EXPECT_EQ(report_.notes.size(), 1u);
  EXPECT_EQ(report_.files, LOG_FILE_CAP);
}

// Making dst_/a.log a folder makes writing a.log fail. That failure becomes a note with the
// system's reason, while b.log is still copied. Running again copies b.log a second time, but
// push_note drops the repeated note.
TEST_F(CopyLogFolder, FailuresEndAsNotesOrSilence) {
  write_file(src_ / "a.log", "a\n");
  write_file(src_ / "b.log", "b\n");
  // The copy of a.log cannot be created: a folder has its name.
  fs::create_directories(dst_ / "a.log");
  copy(true, "App/logs");
  copy(true, "App/logs");  // the same failure again leaves no second note
  EXPECT_EQ(report_.notes, std::vector<std::string>{"could not copy App/logs/a.log: " +
                                                    test::reason_it_cannot_be_written(dst_ / "a.log")});
  EXPECT_EQ(report_.files, 2u);  // b.log, twice
  EXPECT_EQ(report_.lines,
            (std::vector<std::string>{"  App/logs/b.log \u2014 2 B", "  App/logs/b.log \u2014 2 B"}));

  // The staging counterpart cannot be made (a file stands in its way): skipped without a note.
  write_file(root_ / "blocker", "");
  CollectReport quiet;
  copy_log_folder(src_, root_ / "blocker" / "App", "App", cutoff_, quiet, true);
  EXPECT_EQ(quiet.files, 0u);
  EXPECT_TRUE(quiet.notes.empty());
  // A folder that cannot be listed is passed over.
  copy_log_folder(root_ / "missing", dst_, "App", cutoff_, quiet, true);
  copy_log_folder(src_ / "a.log", dst_, "App", cutoff_, quiet, true);
  EXPECT_EQ(quiet.files, 0u);
  EXPECT_TRUE(quiet.notes.empty());
}

// Sizes under 1024 are whole bytes, KiB and MiB get one decimal and GiB two. The unit changes only
// at its exact power, so 1048575 bytes shows as 1024.0 KiB, not 1.0 MiB. UINT64_MAX / 2^30 lies
// just under 17179869184 and rounds up to it.
TEST(FormatSize, UnitsAndRounding) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1280, "1.2 KiB"},  // 1.25: the half goes to the even digit
      {1792, "1.8 KiB"},  // 1.75
      {1048575, "1024.0 KiB"},
      {1048576, "1.0 MiB"},
      {5242880, "5.0 MiB"},
      {5242881, "5.0 MiB"},
      {1073741823, "1024.0 MiB"},
      {1073741824, "1.00 GiB"},
      {5368709120, "5.00 GiB"},
      {UINT64_MAX, "17179869184.00 GiB"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(format_size(n), want) << n;
}

// The ASCII apostrophe and the four typographic single quotes are each doubled, since PowerShell
// treats all of them as single quotes. Double quotes, backticks and $ pass unchanged, and a byte
// that is not valid UTF-8 becomes U+FFFD.
TEST(PowershellQuote, DoublesEverySingleQuoteKind) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Users\\O'Brien\\Desktop", "C:\\Users\\O''Brien\\Desktop"},
      {"C:\\Users\\O\u2019Brien", "C:\\Users\\O\u2019\u2019Brien"},
      {"\u2018a\u201Ab\u201B'", "\u2018\u2018a\u201A\u201Ab\u201B\u201B''"},
      {"plain \"double\" `tick` $x", "plain \"double\" `tick` $x"},
      {"bad\xff'", "bad\uFFFD''"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(powershell_quote(platform::path_from_utf8(in)), want) << in;
}

TEST(PushNote, KeepsFirstOrderAndDropsRepeats) {
  std::vector<std::string> notes;
  // "b" and "a" are each pushed twice but kept once, at the place they first appeared.
  for (const char* n : {"b", "a", "b", "c", "a"}) push_note(notes, n);
  EXPECT_EQ(notes, (std::vector<std::string>{"b", "a", "c"}));
}

}  // namespace
}  // namespace hub::log_bundle
