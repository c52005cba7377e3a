/*
 * Checks the two readers of one appcast text. read_release_feed gives an optional summary of the
 * first item's release: version, download URL, signature, installer arguments, enclosure type and
 * notes link. appcast::read_appcast gives the whole RSS channel as structs, or an error text. Each
 * feed is built by wrapping an item body with item() and feed(), so cases differ only inside the
 * channel. The cases fix where the version comes from, how element text is trimmed and joined,
 * that every item is checked though only the first is used, and the exact error texts of the full
 * reader.
 */
#include "appcast/appcast.h"

#include <gtest/gtest.h>

#include <string>

namespace hub {
namespace {

// Namespace declaration that every built feed carries, so that sparkle-prefixed names in the
// bodies resolve.
constexpr const char* NS = "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"";

// Puts the channel body in verbatim, with no escaping, so a case can place deliberately broken
// markup inside an otherwise well-formed document.
std::string feed(const std::string& channel_body) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" ") + NS +
         " xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<channel>\n" + channel_body +
         "\n</channel>\n</rss>\n";
}

// The body is raw markup, not escaped text.
std::string item(const std::string& body) {
  return "<item>" + body + "</item>";
}

// An enclosure with only a URL and no version attribute, so cases that use it must get their
// version from an element.
const std::string ENCLOSURE = R"(<enclosure url="https://dl.example/a.exe"/>)";

// A feed as appcast generators write it: version and short version both as item elements (newer form)
// and as enclosure attributes (older form), a CDATA description, deltas and further extension elements.
TEST(ReleaseFeed, GeneratedFeed) {
  const std::string text = feed(R"(
    <title>Brindlecot Anvil</title>
    <link>https://www.brindlecot.example/anvil</link>
    <description>Most recent changes</description>
    <language>en</language>
    <item>
      <title>Version 4.2.0</title>
      <pubDate>Tue, 01 Dec 2026 10:00:00 +0000</pubDate>
      <description><![CDATA[<h2>New</h2><ul><li>Things &amp; stuff</li></ul>]]></description>
      <sparkle:version>4.2.0</sparkle:version>
      <sparkle:shortVersionString>4.2</sparkle:shortVersionString>
      <sparkle:releaseNotesLink xml:lang="en">https://www.brindlecot.example/notes/4.2.0.html</sparkle:releaseNotesLink>
      <sparkle:minimumSystemVersion>10.0.17763</sparkle:minimumSystemVersion>
      <sparkle:criticalUpdate/>
      <enclosure url="https://download.brindlecot.example/anvil/Anvil-4.2.0.exe?a=1&amp;b=2"
                 sparkle:version="4.2.0.17" sparkle:shortVersionString="4.2"
                 sparkle:edSignature="7cLALFUHSwvEJWSkV8aMreoBe4fhRa4FncC5NoThKxwThL6FDR7hTiPJh1fo2uagnPogisnQsgFgq6mGkt2RBw=="
                 sparkle:installerArguments="/SILENT /SP- /NOICONS"
                 length="34567890" type="application/octet-stream" sparkle:os="windows"/>
      <sparkle:deltas>
        <enclosure url="https://download.brindlecot.example/anvil/delta.bin" sparkle:deltaFrom="4.1.0"/>
      </sparkle:deltas>
    </item>
    <item>
      <title>Version 4.1.0</title>
      <sparkle:version>4.1.0</sparkle:version>
      <enclosure url="https://download.brindlecot.example/anvil/Anvil-4.1.0.exe" sparkle:version="4.1.0"/>
    </item>)");
  const auto r = read_release_feed(text);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->version, "4.2.0");
  EXPECT_EQ(r->url, "https://download.brindlecot.example/anvil/Anvil-4.2.0.exe?a=1&b=2");
  EXPECT_EQ(r->ed_signature,
            "7cLALFUHSwvEJWSkV8aMreoBe4fhRa4FncC5NoThKxwThL6FDR7hTiPJh1fo2uagnPogisnQsgFgq6mGkt2RBw==");
  EXPECT_EQ(r->installer_arguments, "/SILENT /SP- /NOICONS");
  EXPECT_EQ(r->enclosure_type, "application/octet-stream");
  EXPECT_EQ(r->release_notes_link, "https://www.brindlecot.example/notes/4.2.0.html");

  // The full reader keeps both sources apart: the enclosure's own version attribute and the item's
  // version element.
  const auto rss = appcast::read_appcast(text);
  ASSERT_TRUE(rss.ok()) << rss.error();
  ASSERT_EQ(rss->channel.item.size(), 2u);
  EXPECT_EQ(rss->channel.item[0].enclosure.version, "4.2.0.17");
  EXPECT_EQ(rss->channel.item[1].version, "4.1.0");
}

// Each case is a single item body. A nullopt version means the reader must refuse the whole feed,
// because an item without a version yields no release.
TEST(ReleaseFeed, VersionSources) {
  struct Case {
    const char* what;
    std::string item_body;
    std::optional<std::string> version;
  };
  // Comments are dropped and CDATA is joined in, then the text is trimmed only at its two ends: "1
  // <!-- build --> 2\n" gives "1  2". An element that is present but empty or blank still wins
  // over the attribute and gives "". Attribute values are taken as written, and shortVersionString
  // never counts as a version.
  const Case cases[] = {
      {"element wins over attribute",
       R"(<sparkle:version>2.0</sparkle:version><enclosure url="u" sparkle:version="1.0"/>)", "2.0"},
      {"attribute only", R"(<enclosure url="u" sparkle:version="1.0"/>)", "1.0"},
      {"unprefixed attribute", R"(<enclosure url="u" version="1.1"/>)", "1.1"},
      {"unprefixed element", R"(<version>1.2</version><enclosure url="u"/>)", "1.2"},
      {"empty element, not the attribute", R"(<sparkle:version/><enclosure url="u" sparkle:version="1.0"/>)",
       ""},
      {"blank element, not the attribute",
       "<sparkle:version> \r\n\t </sparkle:version><enclosure url=\"u\" sparkle:version=\"1.0\"/>", ""},
      {"element trimmed", "<sparkle:version>\r\n   3.4.5 \n</sparkle:version><enclosure url=\"u\"/>",
       "3.4.5"},
      {"CDATA element trimmed",
       "<sparkle:version> <![CDATA[ 3.4.6\n ]]> </sparkle:version><enclosure url=\"u\"/>", "3.4.6"},
      {"pieces around a comment joined as written",
       "<sparkle:version> 1 <!-- build --> 2\n</sparkle:version><enclosure url=\"u\"/>", "1  2"},
      {"white space inside the text kept",
       "<sparkle:version>\t1.0 <![CDATA[beta]]> 2 </sparkle:version><enclosure url=\"u\"/>", "1.0 beta 2"},
      {"empty attribute", R"(<enclosure url="u" sparkle:version=""/>)", ""},
      {"attribute as written", R"(<enclosure url="u" sparkle:version=" 1.0 "/>)", " 1.0 "},
      {"short version only is no version",
       R"(<sparkle:shortVersionString>1.0</sparkle:shortVersionString><enclosure url="u" sparkle:shortVersionString="1.0"/>)",
       std::nullopt},
      {"no version", R"(<enclosure url="u"/>)", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto r = read_release_feed(feed(item(c.item_body)));
    // Presence must match first; the value is compared only when a release came back.
    ASSERT_EQ(r.has_value(), c.version.has_value()) << c.what;
    if (r) {
      EXPECT_EQ(r->version, *c.version) << c.what;
    }
  }
}

// The comment drops out and the CDATA joins the text before trimming. So the space before the
// CDATA stays, and only the leading CRLF and spaces and the trailing CRLF go.
TEST(ReleaseFeed, ReleaseNotesLinkTrimmedAtItsEndsOnly) {
  const auto r =
      read_release_feed(feed(item("<sparkle:version>1</sparkle:version>"
                                  "<sparkle:releaseNotesLink>\r\n  https://www.brindlecot.example/notes/<!-- "
                                  "v -->4.2 <![CDATA[final.html]]>\r\n"
                                  "</sparkle:releaseNotesLink>" +
                                  ENCLOSURE)));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->release_notes_link, "https://www.brindlecot.example/notes/4.2 final.html");
}

// A control character fails the whole feed wherever it stands: raw or as a character reference,
// inside a version, in an element the release reader otherwise ignores, or in a comment after the
// items.
TEST(ReleaseFeed, ControlCharactersMakeTheFeedInvalid) {
  const std::string ok_item = item("<sparkle:version>1</sparkle:version>" + ENCLOSURE);
  EXPECT_TRUE(read_release_feed(feed(ok_item)).has_value());
  EXPECT_FALSE(read_release_feed(feed(item("<sparkle:version>1\x01</sparkle:version>" + ENCLOSURE))));
  EXPECT_FALSE(read_release_feed(feed(item("<sparkle:version>1&#x1;</sparkle:version>" + ENCLOSURE))));
  EXPECT_FALSE(read_release_feed(feed("<title>\x1F</title>" + ok_item))) << "in a skipped element";
  EXPECT_FALSE(read_release_feed(feed(ok_item + "<!-- \x08 -->"))) << "in a comment";
  // The full reader names the offending reference or code point and a byte offset into the input.
  // In the second case the form feed right after <channel> is byte 14, counting from zero.
  EXPECT_EQ(
      appcast::read_appcast("<rss><channel><item><enclosure url=\"a&#8;\"/></item></channel></rss>").error(),
      "invalid character reference `&#8;` at byte 36");
  EXPECT_EQ(appcast::read_appcast("<rss><channel>\x0C</channel></rss>").error(),
            "control character U+000C at byte 14");
}

// Markup the quick reading straight from the text leaves to pugixml's tree (here an element with many
// attributes in the second item) must not repeat or lose items.
TEST(ReleaseFeed, FeedsReadAgainFromTheTreeGiveEachItemOnce) {
  // Builds one element with 24 attributes, a0 to a23, the kind of markup the comment above says is
  // left to the tree reading.
  std::string many = "<extra";
  for (int i = 0; i < 24; ++i) many += " a" + std::to_string(i) + "=\"x\"";
  many += "/>";
  const std::string text =
      feed(item("<sparkle:version>2</sparkle:version>" + ENCLOSURE) +
           item("<sparkle:version>1</sparkle:version>" + many + R"(<enclosure url="old"/>)"));
  // The first item still decides the release, and the full reader must list the second item's
  // "old" enclosure exactly once, at index 1.
  const auto r = read_release_feed(text);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->version, "2");
  EXPECT_EQ(r->url, "https://dl.example/a.exe");
  const auto rss = appcast::read_appcast(text);
  ASSERT_TRUE(rss.ok()) << rss.error();
  ASSERT_EQ(rss->channel.item.size(), 2u);
  EXPECT_EQ(rss->channel.item[1].enclosure.url, "old");
}

// Present-but-empty and absent stay distinct. Empty attributes and an empty notes element give "",
// while an enclosure with only a URL leaves the optionals unset. The unprefixed edSignature and
// installerArguments attribute names are accepted here.
TEST(ReleaseFeed, OptionalFieldsKeepPresence) {
  const auto empty = read_release_feed(
      feed(item(R"(<sparkle:version>1</sparkle:version><sparkle:releaseNotesLink></sparkle:releaseNotesLink>)"
                R"(<enclosure url="" type="" edSignature="" installerArguments=""/>)")));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->url, "");
  EXPECT_EQ(empty->enclosure_type, "");
  EXPECT_EQ(empty->ed_signature, "");
  EXPECT_EQ(empty->installer_arguments, "");
  EXPECT_EQ(empty->release_notes_link, "");

  const auto absent = read_release_feed(feed(item("<sparkle:version>1</sparkle:version>" + ENCLOSURE)));
  ASSERT_TRUE(absent.has_value());
  // Each optional converts to bool, so this fails if any one of them holds a value, even an empty
  // string.
  EXPECT_FALSE(absent->enclosure_type || absent->ed_signature || absent->installer_arguments ||
               absent->release_notes_link);
}

// A channel title before the items and a comment between them are allowed. The later item is read
// but does not change the result.
TEST(ReleaseFeed, FirstItemIsUsedAndEveryItemChecked) {
  const std::string first = item("<sparkle:version>2</sparkle:version>" + ENCLOSURE);
  const std::string second = item(R"(<sparkle:version>1</sparkle:version><enclosure url="old"/>)");
  const auto r = read_release_feed(feed("<title>t</title>\n" + first + "\n<!-- older -->\n" + second));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->version, "2");
  EXPECT_EQ(r->url, "https://dl.example/a.exe");

  // Every item is checked in full: a second item without an enclosure, or with an enclosure
  // lacking a URL, fails the read even though the first item is complete.
  EXPECT_FALSE(read_release_feed(feed(first + item("<sparkle:version>1</sparkle:version>"))))
      << "a later item without enclosure";
  EXPECT_FALSE(read_release_feed(feed(first + item("<enclosure/>")))) << "a later enclosure without url";
}

TEST(ReleaseFeed, InvalidFeedsGiveNone) {
  const std::string ok = item("<sparkle:version>1</sparkle:version>" + ENCLOSURE);
  struct Case {
    const char* what;
    std::string text;
  };
  // Channel elements may come before the items but not between them, non-blank text after an item
  // is refused, and each field may appear only once per item, whatever its prefix or language
  // attribute.
  const Case cases[] = {
      {"no item", feed("<title>empty</title>")},
      {"empty channel", feed("")},
      {"title between items", feed(ok + "<title>t</title>" + ok)},
      {"text after an item", feed(ok + " stray ")},
      {"prefixed and unprefixed version attribute",
       feed(item(R"(<enclosure url="u" version="1" sparkle:version="1"/>)"))},
      {"two version elements",
       feed(item("<version>1</version><sparkle:version>1</sparkle:version>" + ENCLOSURE))},
      {"two release-notes links",
       feed(item("<version>1</version><sparkle:releaseNotesLink xml:lang=\"en\">a</sparkle:releaseNotesLink>"
                 "<sparkle:releaseNotesLink xml:lang=\"de\">b</sparkle:releaseNotesLink>" +
                 ENCLOSURE))},
      {"two enclosures", feed(item("<version>1</version>" + ENCLOSURE + ENCLOSURE))},
      {"two channels", feed(ok).replace(feed(ok).find("</rss>"), 6, "<channel/></rss>")},
      {"no channel", "<rss><item><version>1</version><enclosure url=\"u\"/></item></rss>"},
      {"unknown entity", feed(item("<version>1&nbsp;</version>" + ENCLOSURE))},
      {"not well-formed", feed(ok).substr(0, 120)},
      {"malformed tail", feed(ok) + "<<<"},
      {"not XML", "404 Not Found"},
      {"empty", ""},
  };
  for (const Case& c : cases) EXPECT_FALSE(read_release_feed(c.text).has_value()) << c.what;
}

// The full reader names the field it wanted, with attributes marked by @. Stray text in the
// channel is reported as a string where an Item was expected.
TEST(ReleaseFeed, ReaderErrorTexts) {
  EXPECT_EQ(appcast::read_appcast("<rss/>").error(), "missing field `channel`");
  EXPECT_EQ(appcast::read_appcast("<rss><channel><item/></channel></rss>").error(),
            "missing field `enclosure`");
  EXPECT_EQ(appcast::read_appcast("<rss><channel><item><enclosure/></item></channel></rss>").error(),
            "missing field `@url`");
  EXPECT_EQ(
      appcast::read_appcast("<rss><channel><item><enclosure url=\"u\"/></item>x</channel></rss>").error(),
      "invalid type: string \"x\", expected struct Item");
  EXPECT_EQ(appcast::read_appcast("<rss><channel/><channel/></rss>").error(), "duplicate field `channel`");
}

}  // namespace
}  // namespace hub
