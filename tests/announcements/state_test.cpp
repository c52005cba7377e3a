// The announcements state file, read and written as a real file in a temporary data folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "announcements/state.h"
#include "state_fixture.h"
#include "support/linux_only.h"

namespace hub::announcements {
namespace {

// Asking for the path makes the folder but not the file.
TEST_F(StateFile, ThePathIsInTheHubsDataFolderWhichItCreates) {
  EXPECT_EQ(announcements_state_path(), file());
  EXPECT_TRUE(fs::is_directory(file().parent_path()));
  EXPECT_FALSE(fs::exists(file()));
}

// A file that is refused in any part loads as the default State, never as what was good in it. The
// cases with ["b","a"] and ["a","a","b"] equal ab_done, so seen compares without order or
// repetition. Skipped members are held to JSON syntax alone: lone surrogates, numbers past a
// double's range and 100000 levels of nesting are accepted there, yet refused inside seen or as
// baseline_done.
TEST_F(StateFile, ReadingTable) {
  const State empty{};
  const State ab_done{{"a", "b"}, true};
  struct Case {
    const char* what;
    std::string text;
    State state;
  };
  const std::vector<Case> cases{
      {"an empty object", "{}", empty},
      {"only baseline_done", R"({"baseline_done": true})", {{}, true}},
      {"both members", R"({"seen": ["a", "b"], "baseline_done": true})", ab_done},
      {"members in the other order", R"({"baseline_done":true,"seen":["b","a"]})", ab_done},
      {"only seen", R"({"seen":["a"]})", {{"a"}, false}},
      {"the array form", R"([["a","b"],true])", ab_done},
      {"the array form with one element", R"([["a"]])", {{"a"}, false}},
      {"an empty array", "[]", empty},
      {"a key given twice counts once", R"({"seen":["a","a","b"],"baseline_done":true})", ab_done},
      {"another member holding anything is skipped",
       R"({"seen":["a","b"],"x":{"y":[1,{"z":null,"w":[[],{}]}],"seen":7},"n":-1.5e3,"baseline_done":true})",
       ab_done},
      {"white space between tokens and after the value",
       " \t\r\n{ \"seen\" :\n[ \"a\" , \"b\" ] ,\"baseline_done\":true }\n\r\t ", ab_done},
      {"escapes",
       R"({"seen":["q\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"]})",
       {{"q\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80"}, false}},
      {"non-ASCII as it stands", "{\"seen\":[\"\xC3\xBC\"]}", {{"\xC3\xBC"}, false}},
      // Refused as a whole: the default State, even where part of the file was good.
      {"a byte-order mark", "\xEF\xBB\xBF{\"seen\":[\"a\",\"b\"],\"baseline_done\":true}", empty},
      {"not UTF-8", "{\"seen\":[\"a\",\"b\xFF\"],\"baseline_done\":true}", empty},
      {"seen given twice", R"({"seen":["a"],"seen":["b"],"baseline_done":true})", empty},
      {"baseline_done given twice", R"({"seen":["a"],"baseline_done":true,"baseline_done":true})", empty},
      {"another member given twice", R"({"seen":["a"],"x":1,"x":2,"baseline_done":true})", empty},
      {"seen as null", R"({"seen":null,"baseline_done":true})", empty},
      {"seen as a string", R"({"seen":"a","baseline_done":true})", empty},
      {"seen as an object", R"({"seen":{},"baseline_done":true})", empty},
      {"seen holding a number", R"({"seen":["a",1],"baseline_done":true})", empty},
      {"seen holding null", R"({"seen":["a",null],"baseline_done":true})", empty},
      {"seen holding an array", R"({"seen":["a",["b"]],"baseline_done":true})", empty},
      {"baseline_done as a string", R"({"seen":["a"],"baseline_done":"true"})", empty},
      {"baseline_done as a number", R"({"seen":["a"],"baseline_done":1})", empty},
      {"baseline_done as null", R"({"seen":["a"],"baseline_done":null})", empty},
      {"a third array element", R"([["a"],true,1])", empty},
      {"a wrong type in the array form", R"([["a"],"yes"])", empty},
      {"text after the value", R"({"seen":["a"],"baseline_done":true} x)", empty},
      {"a second value", R"({"seen":["a"]}{})", empty},
      {"a scalar", "true", empty},
      {"malformed", R"({"seen":["a",],"baseline_done":true})", empty},
      {"cut short", R"({"seen":["a"],"baseline_d)", empty},
      {"a lone surrogate escape", R"({"seen":["a","\ud800"],"baseline_done":true})", empty},
      {"a raw control character", "{\"seen\":[\"a\x01\"],\"baseline_done\":true}", empty},
      {"a comment", "{\"seen\":[\"a\"] /* c */}", empty},
      {"an empty file", "", empty},
      // A skipped member is skipped whatever it holds, as long as it is JSON.
      {"a skipped number past the range of a double",
       R"({"seen":["a","b"],"x":1e400,"y":[-1e400,{"z":123456789012345678901234567890e999}],"baseline_done":true})",
       ab_done},
      {"a skipped lone surrogate", R"({"seen":["a","b"],"x":"\ud800","baseline_done":true})", ab_done},
      {"skipped lone surrogates at any depth and in names",
       R"({"\udc00":1,"seen":["a","b"],"x":{"\uD800\u0041":["\udfff\ud800", {"k":"\udbff"}]},"baseline_done":true})",
       ab_done},
      {"a skipped value nested very deeply",
       "{\"seen\":[\"a\",\"b\"],\"x\":" + std::string(100000, '[') + std::string(100000, ']') +
           ",\"baseline_done\":true}",
       ab_done},
      {"member names compared as decoded", R"({"s\u0065en":["a","b"],"baseline\u005Fdone":true})", ab_done},
      {"seen given twice, once escaped", R"({"seen":["a"],"s\u0065en":["b"]})", empty},
      {"a lone surrogate in seen", R"({"seen":["a","\udc00"],"baseline_done":true})", empty},
      {"a number past the range of a double as baseline_done", R"([["a"],1e400])", empty},
      // Still JSON: a skipped member that is not is refused as a whole.
      {"a skipped number with a leading zero", R"({"seen":["a"],"x":01})", empty},
      {"a skipped number without digits after the point", R"({"seen":["a"],"x":1.})", empty},
      {"a skipped number without an exponent", R"({"seen":["a"],"x":1e})", empty},
      {"a skipped minus alone", R"({"seen":["a"],"x":-})", empty},
      {"a skipped plus sign", R"({"seen":["a"],"x":+1})", empty},
      {"a skipped short unicode escape", R"({"seen":["a"],"x":"\u12"})", empty},
      {"a skipped unknown escape", R"({"seen":["a"],"x":"\q"})", empty},
      {"a skipped raw control character", "{\"seen\":[\"a\"],\"x\":\"\x1f\"}", empty},
      {"a skipped misspelt literal", R"({"seen":["a"],"x":tru})", empty},
      {"a skipped array without a comma", R"({"seen":["a"],"x":[1 2]})", empty},
      {"a skipped array with a trailing comma", R"({"seen":["a"],"x":[1,]})", empty},
      {"a skipped object without a colon", R"({"seen":["a"],"x":{"k" 1}})", empty},
      {"a skipped object with a number as a name", R"({"seen":["a"],"x":{1:2}})", empty},
      {"a skipped value left open", "{\"seen\":[\"a\"],\"x\":[[{}]", empty},
      {"a skipped value closed the wrong way", R"({"seen":["a"],"x":[}])", empty},
  };
  // The same file is overwritten for every case, so no case depends on the one before it.
  for (const Case& c : cases) {
    write(c.text);
    EXPECT_EQ(load_announcements_state(), c.state) << c.what;
  }
  fs::remove(file());
  // A missing file loads as the default State, the same as a refused one.
  EXPECT_EQ(load_announcements_state(), empty) << "no file";
}

// The layout is exact: two-space indent, seen before baseline_done, an empty seen written as [] on
// one line, and no newline after the closing brace.
TEST_F(StateFile, WritesTheExactLayout) {
  save_announcements_state(State{{}, true});
  EXPECT_EQ(read_file(file()), "{\n  \"seen\": [],\n  \"baseline_done\": true\n}");

  save_announcements_state(State{{"https://www.brindlecot.example/news/1", "news-0042"}, true});
  EXPECT_EQ(read_file(file()),
            "{\n"
            "  \"seen\": [\n"
            "    \"https://www.brindlecot.example/news/1\",\n"
            "    \"news-0042\"\n"
            "  ],\n"
            "  \"baseline_done\": true\n"
            "}");
  // Only the state file stands in the folder afterwards, so anything a save writes on the way is
  // gone.
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{"announcements.json"});
}

TEST_F(StateFile, KeysAreEscapedAsJsonRequiresAndReadBackUnchanged) {
  const std::string key =
      std::string("say \"hi\"\\ \n\t\r\b\f \x01\x1F\x7F / \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80|") + '\0';
  save_announcements_state(State{{key}, true});
  EXPECT_EQ(read_file(file()),
            "{\n  \"seen\": [\n    \"say \\\"hi\\\"\\\\ \\n\\t\\r\\b\\f \\u0001\\u001f\x7F / "
            "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80|"
            "\\u0000\"\n  ],\n  \"baseline_done\": true\n}");
  EXPECT_EQ(load_announcements_state(), (State{{key}, true}));
}

// Loading keeps only the two known members and one copy of each key, so the save writes a single
// "k" and no "extra".
TEST_F(StateFile, ASaveDropsDuplicatesAndOtherMembers) {
  write(R"({"extra":{"nested":[1,2]},"seen":["k","k"],"baseline_done":false})");
  State state = load_announcements_state();
  state.baseline_done = true;
  save_announcements_state(state);
  EXPECT_EQ(read_file(file()), "{\n  \"seen\": [\n    \"k\"\n  ],\n  \"baseline_done\": true\n}");
}

TEST_F(StateFile, ARewriteCutShortLeavesTheOldFile) {
  const State old{{"a", "b"}, true};
  save_announcements_state(old);
  const std::string before = read_file(file());

  // The disk refuses the rewrite after a few bytes (a file-size limit stands in for a full disk or a
  // process stopped mid-write): the old content must survive.
  {
    // The limit lets only 16 bytes be written, so the new content cannot be completed; it applies
    // just inside this block, and is lifted before the file is read back.
    const test::FileSizeLimit limit(16);
    save_announcements_state(State{{"a", "b", "a much longer key that does not fit"}, true});
  }

  // The old bytes are unchanged, so a failed rewrite never replaced or truncated the existing
  // file.
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(load_announcements_state(), old);
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{"announcements.json"}) << "the temporary file is removed";
}

// The data folder is set below a regular file, so no folder can be made: there is no path, a save
// does nothing, and a load gives the default State.
TEST_F(StateFile, AFolderThatCannotBeMadeGivesNoPathAndNoFile) {
  const fs::path blocker = home_.path() / "blocker";
  std::ofstream(blocker) << "a regular file";
  test::ScopedUserFolder data(test::UserFolder::local_app_data, blocker / "x");
  EXPECT_EQ(announcements_state_path(), std::nullopt);
  save_announcements_state(State{{"a"}, true});
  EXPECT_EQ(load_announcements_state(), State{});
  // The file that blocked the folder is left untouched by the save.
  EXPECT_EQ(read_file(blocker), "a regular file");
}

TEST_F(StateFile, AStateFileThatCannotBeReplacedIsLeftAsItIs) {
  // A folder where the file should be: the rename fails, and nothing is reported.
  fs::create_directories(file() / "inside");
  // The save reports nothing, even though the folder stops it from putting the file in place.
  save_announcements_state(State{{"a"}, true});
  EXPECT_TRUE(fs::is_directory(file() / "inside"));
  // A folder at the name is not a regular file, so the load gives the default State.
  EXPECT_EQ(load_announcements_state(), State{});
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{"announcements.json"});
}

}  // namespace
}  // namespace hub::announcements
