/*
 * Tests parse_manifest, which reads manifest XML into AppEntry records, and read_manifest_doc,
 * which gives the node records it works from. Rejected documents are checked in two ways. A
 * parameterized table pins the exact error text for shapes the reader refuses, and a plain list
 * only requires malformed XML to fail with some message. The remaining tests cover which markup is
 * skipped and how attributes, text pieces and entities are decoded. They also cover how each
 * AppEntry field is derived: the platform word tables, the homepage and description rules, icon
 * data, and the install-name and default-description tables.
 */
#include "manifest/parse_manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "manifest/manifest_doc.h"
#include "manifest/manifest_tables.h"

namespace hub {
namespace {

// The root takes no attributes; any root name is accepted, so only the body matters.
std::string doc(const std::string& body) {
  return "<manifest>" + body + "</manifest>";
}

// Records a failure and returns a default AppEntry when the parse fails or yields other than one
// entry, so later checks fail instead of reading front() of an empty list.
AppEntry only_entry(const std::string& text) {
  auto r = parse_manifest(text);
  EXPECT_TRUE(r.ok()) << r.error();
  if (!r.ok() || r->size() != 1) {
    ADD_FAILURE() << "expected one entry";
    return {};
  }
  return r->front();
}

// ---- Reader errors: every document of the table fails with exactly this text ----

struct ErrorCase {
  // Label printed with failures to tell the table's cases apart.
  const char* what;
  std::string text;
  std::string error;
};

class ManifestErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ManifestErrors, FailsWithTheReadersMessage) {
  const auto r = parse_manifest(GetParam().text);
  ASSERT_FALSE(r.ok()) << GetParam().what;
  EXPECT_EQ(r.error(), GetParam().error) << GetParam().what;
}

// With both attributes missing, @id is reported; the first app's missing @name is reported before
// the <x/> that breaks the run of apps; repeated app, feed or download elements must be adjacent,
// or "duplicate field" results; stray text is quoted trimmed, entities decoded, quotes and
// backslashes escaped. Offsets count from the text's start: "<manifest>" is 10 bytes and "<app
// id=\"" 9 more, so the 0x01 after "a" is byte 20; the &#x1; follows 31 bytes of root and app tags
// plus 13 of "<description>", at 44.
INSTANTIATE_TEST_SUITE_P(
    Table, ManifestErrors,
    testing::Values(
        ErrorCase{"app without id", doc(R"(<app name="A"/>)"), "missing field `@id`"},
        ErrorCase{"app without name", doc(R"(<app id="a"/>)"), "missing field `@name`"},
        ErrorCase{"app without both: declared order", doc(R"(<app/>)"), "missing field `@id`"},
        ErrorCase{"feed without platform", doc(R"(<app id="a" name="A"><feed url="u"/></app>)"),
                  "missing field `@platform`"},
        ErrorCase{"download without url", doc(R"(<app id="a" name="A"><download platform="win"/></app>)"),
                  "missing field `@url`"},
        ErrorCase{"missing field is met before a later duplicate",
                  doc(R"(<app id="a"/><x/><app id="b" name="B"/>)"), "missing field `@name`"},
        ErrorCase{"element between two apps", doc(R"(<app id="a" name="A"/><note/><app id="b" name="B"/>)"),
                  "duplicate field `app`"},
        ErrorCase{
            "broken feed run",
            doc(R"(<app id="a" name="A"><feed platform="win" url="1"/><icon/><feed platform="mac" url="2"/></app>)"),
            "duplicate field `feed`"},
        ErrorCase{
            "broken download run",
            doc(R"(<app id="a" name="A"><download platform="win" url="1"/><website>w</website><download platform="mac" url="2"/></app>)"),
            "duplicate field `download`"},
        ErrorCase{
            "two description elements",
            doc(R"(<app id="a" name="A"><description>x</description><description>y</description></app>)"),
            "duplicate field `description`"},
        ErrorCase{"two website elements", doc(R"(<app id="a" name="A"><website/><website/></app>)"),
                  "duplicate field `website`"},
        ErrorCase{"two icons", doc(R"(<app id="a" name="A"><icon/><icon/></app>)"), "duplicate field `icon`"},
        ErrorCase{"icon text split by an element",
                  doc(R"(<app id="a" name="A"><icon>iVBO<b/>Rw0K</icon></app>)"), "duplicate field `$text`"},
        ErrorCase{"prefixed and unprefixed id", doc(R"(<app id="a" m:id="b" name="A"/>)"),
                  "duplicate field `@id`"},
        ErrorCase{"text after the last app", doc("<app id=\"a\" name=\"A\"/>\r\n  junk \r\n"),
                  "invalid type: string \"junk\", expected struct AppNode"},
        ErrorCase{"text between two apps", doc(R"(<app id="a" name="A"/>junk<app id="b" name="B"/>)"),
                  "invalid type: string \"junk\", expected struct AppNode"},
        ErrorCase{"text after a feed", doc(R"(<app id="a" name="A"><feed platform="w" url="u"/>x</app>)"),
                  "invalid type: string \"x\", expected struct FeedNode"},
        ErrorCase{"text after a download, before the next other element",
                  doc(R"(<app id="a" name="A"><download platform="w" url="u"/> a "q" \ <icon/></app>)"),
                  "invalid type: string \"a \\\"q\\\" \\\\\", expected struct DownloadNode"},
        ErrorCase{"raw control character in an attribute", doc("<app id=\"a\x01\" name=\"A\"/>"),
                  "control character U+0001 at byte 20"},
        ErrorCase{"raw control character in a comment", "<!--\x1F-->" + doc(""),
                  "control character U+001F at byte 4"},
        ErrorCase{"control character reference in text",
                  doc("<app id=\"a\" name=\"A\"><description>&#x1;</description></app>"),
                  "invalid character reference `&#x1;` at byte 44"},
        ErrorCase{"plain text instead of a document", "junk",
                  "invalid type: string \"junk\", expected struct ManifestDoc"},
        ErrorCase{"plain text with entities", "  a &amp; b\r\n",
                  "invalid type: string \"a & b\", expected struct ManifestDoc"}));

// Failures whose wording is the reader's own: only that the whole document fails matters.
TEST(ManifestSyntax, MalformedDocumentsFail) {
  // Covers empty and blank input, a lone comment, unclosed or extra markup, two roots, a repeated
  // attribute, entity names XML does not predefine (even inside an otherwise skipped element), an
  // entity without its semicolon, character references to 0, a surrogate and a value above
  // U+10FFFF, a raw '<' in an attribute, and an entity declared in a DOCTYPE.
  const char* bad[] = {
      "",
      "   \r\n",
      "<!-- only a comment -->",
      "<manifest>",
      "<manifest><app id=\"a\" name=\"A\"></manifest>",
      "<manifest><app id=\"a\" name=\"A\"/></manifest><<<",
      "<manifest/><manifest/>",
      "<manifest><app id=\"a\" id=\"b\" name=\"A\"/></manifest>",
      "<manifest><app id=\"a&nbsp;\" name=\"A\"/></manifest>",
      "<manifest><app id=\"a\" name=\"A\"><description>x &copy; y</description></app></manifest>",
      "<manifest><app id=\"a\" name=\"A\"/>&unknown;</manifest>",
      "<manifest><skipped x=\"&bogus;\"/></manifest>",
      "<manifest><app id=\"a &amp b\" name=\"A\"/></manifest>",
      "<manifest><app id=\"&#0;\" name=\"A\"/></manifest>",
      "<manifest><app id=\"&#xD800;\" name=\"A\"/></manifest>",
      "<manifest><app id=\"&#x110000;\" name=\"A\"/></manifest>",
      "<manifest><app id=\"a<b\" name=\"A\"/></manifest>",
      "<!DOCTYPE m [<!ENTITY e \"x\">]><manifest><app id=\"&e;\" name=\"A\"/></manifest>",
  };
  for (const char* text : bad) {
    const auto r = parse_manifest(text);
    EXPECT_FALSE(r.ok()) << text;
    // The wording is not compared; only a non-empty message is required.
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty()) << text;
    }
  }
}

// ---- Reading rules ----

TEST(ManifestReading, EmptyListsAndAnyDocumentElement) {
  // Neither the root's name nor its attributes are checked, and the app nested inside <other> is
  // not read, so each document gives an empty list.
  for (const char* text : {"<manifest/>", "<manifest version=\"9\"></manifest>",
                           "<catalog a=\"1\"><other><app id=\"x\" name=\"X\"/></other> text </catalog>"}) {
    const auto r = parse_manifest(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error();
    EXPECT_TRUE(r->empty()) << text;
  }
}

// The byte-order mark, XML declaration, DOCTYPE, processing instructions and comments are skipped;
// namespace prefixes are dropped from element and attribute names, so m:app and m:id read as app
// and id; an unknown attribute, an unknown element with its content and the text after it inside
// the app are ignored.
TEST(ManifestReading, SkipsWhatTheReaderDoesNotKnow) {
  const std::string text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<!DOCTYPE manifest>\r\n"
      "<?hub processing?>\r\n"
      "<m:manifest xmlns:m=\"urn:x\" version=\"1\">\r\n"
      "  leading text is skipped\r\n"
      "  <m:app m:id=\"one\" name=\"One\" extra=\"x\"><unknown><app id=\"inner\"/></unknown>stray text"
      "<icon type=\"image/png\" src=\"s\"/></m:app>\r\n"
      "  <!-- a comment between two apps -->\r\n"
      "  <?pi between?>\r\n"
      "  <app id=\"one\" name=\"Again\"/>\r\n"
      "</m:manifest>\r\n";
  const auto r = parse_manifest(text);
  ASSERT_TRUE(r.ok()) << r.error();
  // The repeated id "one" does not merge the entries; both are kept, in document order.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].id, "one");
  EXPECT_EQ((*r)[0].name, "One");
  EXPECT_EQ((*r)[0].icon_url, "s");
  EXPECT_EQ((*r)[1].id, "one");
  EXPECT_EQ((*r)[1].name, "Again");
}

TEST(ManifestReading, TextsAttributesAndEntities) {
  // Attributes as written (CR, tabs and spaces kept); text trimmed per piece, CDATA literal.
  const auto e = only_entry(
      doc("<app id=\" a&lt;&#x41;&#66;&quot;&apos;&gt;&amp;\t\r\" name=\"\">"
          "<website>\r\n  https://w.example/&#x2026; <!-- c -->  x  <![CDATA[ <lit> &amp; ]]> </website>"
          "</app>"));
  // Named, hex and decimal references are decoded, but the leading space, tab and CR stay as
  // written.
  EXPECT_EQ(e.id, " a<AB\"'>&\t\r");
  EXPECT_EQ(e.name, "");
  // Worked through: the first piece trims to the URL with its reference decoded and ends at the
  // comment, "  x  " trims to "x", the CDATA " <lit> &amp; " stays verbatim, and the final " "
  // trims to nothing; the pieces are joined with no separator.
  EXPECT_EQ(e.homepage, "https://w.example/\xE2\x80\xA6x <lit> &amp; ");
}

TEST(ManifestReading, NodeRecordsKeepPresenceAndOrder) {
  // read_manifest_doc keeps what parse_manifest later interprets: an empty attribute and an empty
  // element are both present as "", and fields not written stay nullopt.
  auto r =
      read_manifest_doc(doc("<app id=\"a\" name=\"A\" description=\"\"><description/><icon src=\"\"/>"
                            "<feed platform=\"p1\" url=\"u1\"/><!-- c -->\n<feed platform=\"p2\" url=\"u2\"/>"
                            "<download platform=\"d\" url=\"du\"></download></app>"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->app.size(), 1u);
  const AppNode& app = r->app[0];
  EXPECT_EQ(app.description_attr, "");
  EXPECT_EQ(app.description, "");
  EXPECT_FALSE(app.homepage.has_value());
  EXPECT_FALSE(app.website.has_value());
  ASSERT_TRUE(app.icon.has_value());
  EXPECT_EQ(app.icon->src, "");
  EXPECT_FALSE(app.icon->text.has_value());
  // The comment and newline between the two feed elements do not break their run, so both land in
  // feed, in order.
  ASSERT_EQ(app.feed.size(), 2u);
  EXPECT_EQ(app.feed[1].platform, "p2");
  EXPECT_EQ(app.feed[1].url, "u2");
  ASSERT_EQ(app.download.size(), 1u);
  EXPECT_EQ(app.download[0].url, "du");
}

// Markup the quick reading straight from the text leaves to pugixml's tree (here an element with many
// attributes, after one app was read) must not repeat or lose apps.
TEST(ManifestReading, DocumentsReadAgainFromTheTreeGiveEachAppOnce) {
  // One element with 24 attributes, placed after an app has been read.
  std::string many = "<extra";
  for (int i = 0; i < 24; ++i) many += " a" + std::to_string(i) + "=\"x\"";
  many += "/>";
  const auto r =
      parse_manifest(doc(R"(<app id="a" name="A"><feed platform="win" url="https://a.example/feed"/></app>)"
                         R"(<app id="b" name="B">)" +
                         many + R"(<website>https://b.example/</website></app>)"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].id, "a");
  // A feed with platform "win" fills windows_feed.
  EXPECT_EQ((*r)[0].windows_feed, "https://a.example/feed");
  EXPECT_EQ((*r)[1].id, "b");
  EXPECT_EQ((*r)[1].homepage, "https://b.example/");

  // The node records also hold each app once, with the long element inside the second app.
  const auto nodes =
      read_manifest_doc(doc(R"(<app id="a" name="A"/><app id="b" name="B">)" + many + "</app>"));
  ASSERT_TRUE(nodes.ok()) << nodes.error();
  EXPECT_EQ(nodes->app.size(), 2u);
}

// ---- AppEntry fields ----

TEST(ManifestEntry, AppWithoutFeedsOrDownloads) {
  // With no optional fields, the install names come from the name: "Tool" and "Tool.app".
  const auto e = only_entry(doc(R"(<app id="x" name="Tool"/>)"));
  EXPECT_EQ(e.id, "x");
  EXPECT_FALSE(e.icon_url || e.icon_data || e.homepage || e.description);
  EXPECT_FALSE(e.macos_feed || e.windows_feed || e.macos_download || e.windows_download || e.any_download);
  EXPECT_EQ(e.windows_display_name, "Tool");
  EXPECT_EQ(e.macos_bundle_name, "Tool.app");
}

TEST(ManifestEntry, FirstMatchingPlatformWins) {
  // A platform must match a whole word, ignoring only ASCII case: " win", "windows10" and "win "
  // match nothing; "WIN" is the first Windows feed, so w1 wins over w2 and w3; "MacOS" gives m1.
  // Among downloads, "any" is taken before "ALL", and "Darwin" fills the macOS download.
  const auto e = only_entry(doc(
      R"(<app id="x" name="X">)"
      R"(<feed platform=" win" url="lead"/><feed platform="windows10" url="w10"/><feed platform="any" url="fa"/>)"
      R"(<feed platform="WIN" url="w1"/><feed platform="Windows" url="w2"/><feed platform="win64" url="w3"/>)"
      R"(<feed platform="MacOS" url="m1"/><feed platform="osx" url="m2"/>)"
      R"(<download platform="any" url="a1"/><download platform="Darwin" url="d1"/>)"
      R"(<download platform="ALL" url="a2"/><download platform="win " url="trail"/>)"
      R"(</app>)"));
  EXPECT_EQ(e.windows_feed, "w1");
  EXPECT_EQ(e.macos_feed, "m1");
  EXPECT_EQ(e.any_download, "a1");
  EXPECT_EQ(e.macos_download, "d1");
  EXPECT_FALSE(e.windows_download.has_value());  // "any" does not fill it; "win " matches nothing
}

TEST(ManifestEntry, PlatformWordTables) {
  struct Case {
    const char* value;
    bool mac, win, any;
  };
  // Each value is checked against the three word lists, and platform_bits must OR together the
  // bits of the lists it matches; "win32", "linux" and a trailing space show that words are
  // neither trimmed nor matched by prefix.
  const Case cases[] = {
      {"osx", true, false, false},         {"MAC", true, false, false},       {"darwin", true, false, false},
      {"macOS", true, false, false},       {"win", false, true, false},       {"Win64", false, true, false},
      {"WINDOWS", false, true, false},     {"universal", false, false, true}, {"Cross", false, false, true},
      {"all", false, false, true},         {"ANY", false, false, true},       {"", false, false, false},
      {"win32", false, false, false},      {"linux", false, false, false},    {"mac ", false, false, false},
      {"\xC4\xB1os", false, false, false},  // dotless i: only A-Z fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches_platform(MACOS_PLATFORM_WORDS, c.value), c.mac) << c.value;
    EXPECT_EQ(matches_platform(WINDOWS_PLATFORM_WORDS, c.value), c.win) << c.value;
    EXPECT_EQ(matches_platform(ANY_PLATFORM_WORDS, c.value), c.any) << c.value;
    EXPECT_EQ(platform_bits(c.value),
              (c.mac ? PLATFORM_MACOS : 0u) | (c.win ? PLATFORM_WINDOWS : 0u) | (c.any ? PLATFORM_ANY : 0u))
        << c.value;
  }
  // A value longer than any word matches none.
  EXPECT_EQ(platform_bits("windowswindowswindows"), 0u);
  EXPECT_FALSE(matches_platform(WINDOWS_PLATFORM_WORDS, "windowswindowswindows"));
}

TEST(ManifestEntry, Homepage) {
  struct Case {
    const char* what;
    std::string app_body;  // attributes + children after id/name
    std::optional<std::string> homepage;
  };
  // A homepage attribute is used exactly as written, spaces included, and takes priority over
  // website; a blank or empty attribute gives no homepage and website is then not used. Website
  // text is trimmed, and text the case calls blank gives none.
  const Case cases[] = {
      {"attribute", R"( homepage="https://h.example/">)", "https://h.example/"},
      {"attribute with spaces kept", R"( homepage=" https://h.example/ ">)", " https://h.example/ "},
      {"blank attribute hides website", R"( homepage="   "><website>https://w.example/</website>)",
       std::nullopt},
      {"empty attribute hides website", R"( homepage=""><website>https://w.example/</website>)",
       std::nullopt},
      {"attribute before website", R"( homepage="h"><website>w</website>)", "h"},
      {"website", R"(><website>  https://w.example/  </website>)", "https://w.example/"},
      {"blank website", "><website> \xC2\xA0 </website>", std::nullopt},
      {"none", ">", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto e = only_entry(doc(R"(<app id="x" name="X")" + c.app_body + "</app>"));
    EXPECT_EQ(e.homepage, c.homepage) << c.what;
  }
}

TEST(ManifestEntry, Description) {
  struct Case {
    const char* what;
    std::string id;
    std::string app_body;
    std::optional<std::string> description;
  };
  const std::string anvil(DESCRIPTION_ANVIL);
  // Whitespace runs collapse to one space and the ends are trimmed, e.g. "  first\r\n  second \t
  // third  " becomes "first second third"; in the attribute case the multibyte character between a
  // and b is treated as blank too. A non-empty element wins over the attribute, an empty element
  // stops the attribute being read, and otherwise the default is used when the id matches a table
  // entry exactly.
  const Case cases[] = {
      {"element collapsed", "x", "><description>  first\r\n  second \t third  </description>",
       "first second third"},
      {"attribute collapsed", "x", " description=\" a \xE3\x80\x80 b \">", "a b"},
      {"element wins over attribute", "x", " description=\"attr\"><description>elem</description>", "elem"},
      {"empty element: attribute not consulted, default of the id", "anvil",
       " description=\"attr\"><description></description>", anvil},
      {"empty element, id without default", "x", " description=\"attr\"><description/>", std::nullopt},
      {"blank attribute gives the default", "anvil", " description=\" \">", anvil},
      {"none gives the default", "anvil", ">", anvil},
      {"none and no default", "x", ">", std::nullopt},
      {"default ids match exactly", "Anvil", ">", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto e = only_entry(doc("<app id=\"" + c.id + "\" name=\"X\"" + c.app_body + "</app>"));
    EXPECT_EQ(e.description, c.description) << c.what;
  }
}

TEST(ManifestEntry, IconData) {
  // All whitespace is removed from icon text, including the line breaks and the multibyte
  // character between "SUhE" and "UgAA", giving one unbroken string.
  EXPECT_EQ(only_entry(doc("<app id=\"x\" name=\"X\"><icon src=\"s\">\r\n  iVBORw0K\r\n  GgoAAAAN \t"
                           "SUhE\xE2\x80\xA8UgAA\r\n</icon></app>"))
                .icon_data,
            "iVBORw0KGgoAAAANSUhEUgAA");
  // Text of only blanks gives no icon_data, and with no src there is no icon_url either.
  const auto blank = only_entry(doc("<app id=\"x\" name=\"X\"><icon>\r\n   \r\n</icon></app>"));
  EXPECT_FALSE(blank.icon_data.has_value());
  EXPECT_FALSE(blank.icon_url.has_value());
  const auto cdata_nbsp =
      only_entry(doc("<app id=\"x\" name=\"X\"><icon><![CDATA[ \xC2\xA0 ]]></icon></app>"));
  EXPECT_FALSE(cdata_nbsp.icon_data.has_value());
  // Text around a comment is one piece of text.
  EXPECT_EQ(only_entry(doc("<app id=\"x\" name=\"X\"><icon>ab<!-- c -->cd</icon></app>")).icon_data, "abcd");
}

TEST(ManifestEntry, InstallNames) {
  // The id "prismplus" has fixed install names in the table that override the name; "Prism-Plus"
  // is not that id, so its names come from the name.
  const auto fixed = only_entry(doc(R"(<app id="prismplus" name="Something Else"/>)"));
  EXPECT_EQ(fixed.windows_display_name, "Brindlecot Prism Plus");
  EXPECT_EQ(fixed.macos_bundle_name, "Brindlecot Prism Plus.app");
  const auto other = only_entry(doc(R"(<app id="Prism-Plus" name="Mine"/>)"));
  EXPECT_EQ(other.windows_display_name, "Mine");
  EXPECT_EQ(other.macos_bundle_name, "Mine.app");
  // Each table row must follow the rule used for derived names: the bundle name is the display
  // name plus ".app".
  for (const InstallNames& n : INSTALL_NAMES_BY_APP_ID) {
    EXPECT_EQ(std::string(n.macos_bundle_name), std::string(n.windows_display_name) + ".app") << n.app_id;
  }
}

TEST(ManifestTables, DefaultDescriptionsAreOneSentenceOfTheRightSize) {
  // Every default description must be from 95 to 126 bytes long and end with a period.
  for (const DefaultDescription& d : DEFAULT_DESCRIPTIONS_BY_APP_ID) {
    EXPECT_GE(d.text.size(), 95u) << d.app_id;
    EXPECT_LE(d.text.size(), 126u) << d.app_id;
    EXPECT_EQ(d.text.back(), '.') << d.app_id;
  }
  // The hyphenated and unhyphenated spellings of these ids give the same default.
  EXPECT_EQ(find_default_description("prism-mini"), find_default_description("prismmini"));
  EXPECT_EQ(find_default_description("prism-plus"), find_default_description("prismplus"));
  EXPECT_TRUE(find_default_description("beacon").has_value());
}

TEST(ManifestEntry, DuplicateIdsAreBothKeptInOrder) {
  // Entries with the same id are not merged; both are returned in document order.
  const auto r = parse_manifest(doc(R"(<app id="d" name="First"/><app id="d" name="Second"/>)"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].name, "First");
  EXPECT_EQ((*r)[1].name, "Second");
}

}  // namespace
}  // namespace hub
