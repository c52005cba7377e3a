// Reading the announcements feed into its records: what is read, and every rule that refuses a feed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "announcements/feed.h"

namespace hub::announcements {
namespace {

// Builds a whole expected record. The guid is set only when given, so a missing guid stays absent
// and is not empty.
Item item(std::string title, std::string link = "", std::optional<std::string> guid = std::nullopt,
          std::optional<std::string> pub_date = std::nullopt, std::string description = "") {
  Item i;
  i.title = std::move(title);
  i.link = std::move(link);
  if (guid) i.guid = Guid{*guid};
  i.pubDate = std::move(pub_date);
  i.description = std::move(description);
  return i;
}

std::vector<Item> read_items(const std::string& text) {
  // On failure this records the error with the text and returns no items, so the caller's
  // comparison fails too instead of reading an empty result.
  auto rss = read_announcements_feed(text);
  EXPECT_TRUE(rss.ok()) << rss.error() << "\n" << text;
  return rss.ok() ? rss->channel.item : std::vector<Item>{};
}

std::string in_channel(const std::string& inner) {
  // Wraps item markup in the minimal root and channel these cases need.
  return "<rss><channel>" + inner + "</channel></rss>";
}

TEST(AnnouncementsFeed, ReadsATypicalFeed) {
  // It shows that titles are trimmed across line breaks, guid attributes and prefixed elements are
  // ignored, CDATA markup is kept raw, and character references become UTF-8 bytes.
  const std::string feed = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- announcements -->
<rss version="2.0" xmlns:atom="http://www.w3.org/2005/Atom" xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel>
    <title>Brindlecot news</title>
    <link>https://www.brindlecot.example/</link>
    <description>What is new</description>
    <atom:link href="https://www.brindlecot.example/feed/notifications.xml" rel="self"/>
    <item>
      <title>
        Anvil 3 is out
      </title>
      <link>https://www.brindlecot.example/news/anvil-3</link>
      <guid isPermaLink="false">news-0042</guid>
      <pubDate>Tue, 05 Mar 2024 09:00:00 +0100</pubDate>
      <dc:creator>Team</dc:creator>
      <description><![CDATA[<p>New <b>timeline</b></p>]]></description>
    </item>
    <!-- between items -->

    <item>
      <title>Tom &amp; Jerry &#233;&#x1F600; &lt;3&gt; &quot;&apos;</title>
      <description>Line one
line two</description>
    </item>
  </channel>
</rss>
)";
  // The second item has no link, guid or pubDate elements, so those fields stay empty or absent.
  // Its description keeps its line break.
  const std::vector<Item> expected{
      item("Anvil 3 is out", "https://www.brindlecot.example/news/anvil-3", "news-0042",
           "Tue, 05 Mar 2024 09:00:00 +0100", "<p>New <b>timeline</b></p>"),
      item("Tom & Jerry \xC3\xA9\xF0\x9F\x98\x80 <3> \"'", "", std::nullopt, std::nullopt,
           "Line one\nline two")};
  EXPECT_EQ(read_items(feed), expected);
}

TEST(AnnouncementsFeed, ReadingRules) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Item> items;
  };
  // The root's name is not checked. Prefixed names count by their local part, so x:item is an
  // item. An empty element makes a field present and empty, while a missing one leaves it absent.
  // Records are compared whole, so any field a rule should not touch must come out empty or
  // absent.
  const std::vector<Case> cases{
      {"a root of another name",
       "<feed><channel><item><title>a</title></item></channel></feed>",
       {item("a")}},
      {"a byte-order mark and a DOCTYPE",
       "\xEF\xBB\xBF<!DOCTYPE rss [<!ENTITY x \"y\"> <!-- ]> -->]>" + in_channel("<item/>"),
       {item("")}},
      {"an empty channel", "<rss><channel/></rss>", {}},
      {"a channel without items", in_channel("<title>t</title>"), {}},
      {"an item without children: every field absent", in_channel("<item></item>"), {Item{}}},
      {"empty elements are present and empty",
       in_channel("<item><guid/><pubDate></pubDate></item>"),
       {item("", "", "", "")}},
      {"a prefixed link written empty", in_channel("<item><atom:link href=\"x\"/></item>"), {item("")}},
      {"a lower-case pubdate is another element",
       in_channel("<item><pubdate>x</pubdate></item>"),
       {item("")}},
      {"CDATA keeps its white space, text around it is trimmed",
       in_channel("<item><title> a <![CDATA[ b ]]> c </title><pubDate><![CDATA[ Mon ]]></pubDate></item>"),
       {item("a b c", "", std::nullopt, " Mon ")}},
      {"a comment splits a text in two trimmed segments",
       in_channel("<item><title>a <!-- c --> b</title></item>"),
       {item("ab")}},
      {"carriage returns inside a text stay",
       in_channel("<item><title>a\r\nb</title></item>"),
       {item("a\r\nb")}},
      {"unknown elements are skipped with all they hold, unknown entities too",
       in_channel("<item><content:encoded>&nbsp;<p>x</p></content:encoded><title>t</title><enclosure "
                  "url=\"&bogus;\"/>"
                  "</item><image><title>&copy;</title></image>"),
       {item("t")}},
      {"text directly in the root, the channel and an item is ignored",
       "<rss>root text<channel>before<item>x<title>t</title>y</item></channel>after</rss>",
       {item("t")}},
      {"the guid skips child elements and its attributes",
       in_channel("<item><guid isPermaLink=\"true\"><x>skipped &nbsp;</x> g1 </guid></item>"),
       {item("", "", "g1")}},
      {"a run of prefixed items",
       in_channel("<x:item><x:title>a</x:title></x:item><x:item/>"),
       {item("a"), item("")}},
      {"items separated by comments, white space and line breaks",
       in_channel("<item><title>1</title></item>\n  <!-- c -->\n\t<item><title>2</title></item><![CDATA[  "
                  "]]><item/>"),
       {item("1"), item("2"), item("")}},
      {"anything after the root's end tag is not read",
       in_channel("<item><title>t</title></item>") + " trailing <<< &nbsp; <rss><channel>",
       {item("t")}},
      {"attributes may hold '>' and '/'",
       "<rss a=\"/>\"><channel b='>'><item c=\"/\"><title>t</title></item></channel></rss>",
       {item("t")}},
  };
  for (const Case& c : cases) {
    auto rss = read_announcements_feed(c.text);
    // ASSERT stops at the first refused case, because rss-> would be invalid below.
    ASSERT_TRUE(rss.ok()) << c.what << ": " << rss.error();
    EXPECT_EQ(rss->channel.item, c.items) << c.what;
  }
}

TEST(AnnouncementsFeed, RefusedFeeds) {
  struct Case {
    const char* what;
    std::string text;
  };
  // Refused: text that is not one well-formed root, anything but one channel, a second run of
  // items or text after one, any field given twice (prefixed names included), elements inside a
  // field, and entities other than XML's own, or references to code points XML does not allow.
  const std::vector<Case> cases{
      {"no text", ""},
      {"only white space", " \n\t"},
      {"no element", "just text"},
      {"only a declaration and a comment", "<?xml version=\"1.0\"?><!-- c -->"},
      {"text before the root", "junk<rss><channel/></rss>"},
      {"an unclosed root", "<rss><channel>"},
      {"a text cut short", "<rss><channel><item><title>x</ti"},
      {"an end tag that does not match", "<rss><channel></rss>"},
      {"no channel", "<rss><item/></rss>"},
      {"an empty root", "<rss/>"},
      {"two channels", "<rss><channel/><channel/></rss>"},
      {"two channels, one prefixed", "<rss><channel/><x:channel/></rss>"},
      {"a second run of items", in_channel("<item/><title>t</title><item/>")},
      {"a prefixed item ends the run", in_channel("<item/><x:item/>")},
      {"text after an item", in_channel("<item/>junk")},
      {"text between items", in_channel("<item/>junk<item/>")},
      {"CDATA after an item", in_channel("<item/><![CDATA[x]]>")},
      {"text after an item, past a comment", in_channel("<item/><!-- c -->junk")},
      {"a title twice", in_channel("<item><title>a</title><title>b</title></item>")},
      {"a link and a prefixed link", in_channel("<item><link>a</link><atom:link href=\"b\"/></item>")},
      {"a title and a prefixed title", in_channel("<item><dc:title>a</dc:title><title>b</title></item>")},
      {"two guids", in_channel("<item><guid>a</guid><guid>b</guid></item>")},
      {"two pubDates", in_channel("<item><pubDate/><pubDate/></item>")},
      {"two descriptions", in_channel("<item><description/><description/></item>")},
      {"an element inside a title", in_channel("<item><title>a<b>c</b></title></item>")},
      {"an element inside a link", in_channel("<item><link><x/></link></item>")},
      {"an element inside a pubDate", in_channel("<item><pubDate><x/></pubDate></item>")},
      {"an element inside a description", in_channel("<item><description><p>x</p></description></item>")},
      {"a guid text split by an element", in_channel("<item><guid>a<x/>b</guid></item>")},
      {"a named HTML entity in a field", in_channel("<item><description>a&nbsp;b</description></item>")},
      {"an entity the DOCTYPE declares",
       "<!DOCTYPE rss [<!ENTITY e \"v\">]>" + in_channel("<item><title>&e;</title></item>")},
      {"a bare ampersand", in_channel("<item><title>Tom & Jerry</title></item>")},
      {"an unknown entity in the guid", in_channel("<item><guid>&x;</guid></item>")},
      {"an unknown entity directly in an item", in_channel("<item>&x;<title>t</title></item>")},
      {"an unknown entity directly in the channel", in_channel("&x;<item/>")},
      {"an unknown entity directly in the root", "<rss>&x;<channel/></rss>"},
      {"a reference to NUL", in_channel("<item><title>&#0;</title></item>")},
      {"a reference to a control character", in_channel("<item><title>&#x1;</title></item>")},
      {"a reference to a surrogate", in_channel("<item><title>&#xD800;</title></item>")},
      {"a reference to U+FFFE", in_channel("<item><title>&#xFFFE;</title></item>")},
      {"a reference past U+10FFFF", in_channel("<item><title>&#x110000;</title></item>")},
      {"a huge decimal reference", in_channel("<item><title>&#99999999999;</title></item>")},
      {"a raw NUL", in_channel(std::string("<item><title>a") + '\0' + "b</title></item>")},
  };
  for (const Case& c : cases) {
    const auto rss = read_announcements_feed(c.text);
    // On a wrong acceptance, the message shows how many items were read.
    EXPECT_FALSE(rss.ok()) << c.what << ": read " << (rss.ok() ? rss->channel.item.size() : 0) << " items";
  }
}

}  // namespace
}  // namespace hub::announcements
