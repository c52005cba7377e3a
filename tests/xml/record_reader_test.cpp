#include "xml/record_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace hub::xml {
namespace {

// A small schema of every field kind: <root @key><note>text</note><part @n>own text</part>... <entry/>...</root>
constexpr Field PART_FIELDS[] = {
    {"@n", FieldKind::Attribute, true},
    {"$text", FieldKind::OwnText},
};
constexpr Form PART_FORM{"struct Part", PART_FIELDS};
constexpr Field ENTRY_FIELDS[] = {{"@v", FieldKind::Attribute}};
constexpr Form ENTRY_FORM{"struct Entry", ENTRY_FIELDS};
enum { Key, Xmlns, Note, Part, Entry };
constexpr Field ROOT_FIELDS[] = {
    {"@key", FieldKind::Attribute},
    {"@sparkle", FieldKind::Attribute},  // never filled by xmlns:sparkle
    {"note", FieldKind::Text},
    {"part", FieldKind::Record, false, &PART_FORM},
    {"entry", FieldKind::Run, false, &ENTRY_FORM},
};
constexpr Form ROOT_FORM{"struct Root", ROOT_FIELDS};

TEST(XmlReferences, DecodeTable) {
  struct Case {
    const char* raw;
    const char* decoded;  // nullptr: fails
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&#65;&#x42;&#x63;&#X64;", nullptr},  // uppercase X is not a hex reference
      {"&#x2026;&#8230;", "\xE2\x80\xA6\xE2\x80\xA6"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#9;&#10;&#13;", "\t\n\r"},
      {"&#xD7FF;&#xE000;&#xFFFD;&#x10FFFF;", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
      {"&amp;amp;", "&amp;"},
      {"&nbsp;", nullptr},
      {"&Amp;", nullptr},
      {"&#0;", nullptr},
      {"&#8;", nullptr},
      {"&#xB;", nullptr},
      {"&#x1F;", nullptr},
      {"&#xD800;", nullptr},
      {"&#xDFFF;", nullptr},
      {"&#xFFFE;", nullptr},
      {"&#xFFFF;", nullptr},
      {"&#x110000;", nullptr},
      {"&#99999999999999999999;", nullptr},
      {"&#;", nullptr},
      {"&#x;", nullptr},
      {"&#12a;", nullptr},
      {"&;", nullptr},
      {"a & b", nullptr},
      {"tail &amp", nullptr},
      {"&", nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    const auto err = decode_references(c.raw, &out);
    if (c.decoded) {
      EXPECT_FALSE(err.has_value()) << c.raw << ": " << err.value_or("");
      EXPECT_EQ(out, c.decoded) << c.raw;
    } else {
      EXPECT_TRUE(err.has_value()) << c.raw << " decoded to " << out;
    }
    EXPECT_EQ(decode_references(c.raw, nullptr).has_value(), err.has_value()) << c.raw;
  }
}

TEST(XmlNames, LocalName) {
  EXPECT_EQ(local_name("app"), "app");
  EXPECT_EQ(local_name("m:app"), "app");
  EXPECT_EQ(local_name("a:b:c"), "b:c");
  EXPECT_EQ(local_name(":x"), "x");
}

TEST(XmlReader, EveryFieldKind) {
  auto r = read_document(
      "<r:root xmlns=\"urn:d\" xmlns:sparkle=\"urn:s\" x:key=\" k \">"
      "<r:note> a <!-- c --> b <![CDATA[ c ]]> </r:note>"
      "<part n=\"1\"> own <!-- c --> text <![CDATA[ & ]]></part>"
      "<entry v=\"1\"/>  <!-- between -->\r\n <?pi?> <x:entry v=\"2\"></x:entry><entry/>"
      "</r:root>",
      ROOT_FORM);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->take_text(Key), " k ");
  EXPECT_FALSE(r->has(Xmlns));
  EXPECT_EQ(r->take_text(Note), "ab c ");
  auto part = r->take_record(Part);
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ(part->take_text(0), "1");
  EXPECT_EQ(part->take_text(1), "owntext & ");
  auto entries = r->take_records(Entry);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].take_text(0), "2");
  EXPECT_FALSE(entries[2].has(0));
}

TEST(XmlReader, TrimJoinedTextOption) {
  ReadOptions trim;
  trim.trim_joined_text = true;
  const std::string text = "<root><note><![CDATA[ 1.2 ]]></note><part n=\"1\"><![CDATA[ x ]]></part></root>";
  auto plain = read_document(text, ROOT_FORM);
  auto trimmed = read_document(text, ROOT_FORM, trim);
  ASSERT_TRUE(plain.ok() && trimmed.ok());
  EXPECT_EQ(plain->take_text(Note), " 1.2 ");
  EXPECT_EQ(trimmed->take_text(Note), "1.2");
  EXPECT_EQ(trimmed->take_record(Part)->take_text(1), "x");
}

TEST(XmlReader, Errors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"<root><part/></root>", "missing field `@n`"},
      {"<root><entry/><note/><entry/></root>", "duplicate field `entry`"},
      {"<root><entry/><unknown/><entry/></root>", "duplicate field `entry`"},
      {"<root><entry/><![CDATA[ x ]]></root>", "invalid type: string \"x\", expected struct Entry"},
      {"<root><part n=\"1\">a<b/>c</part></root>", "duplicate field `$text`"},
      {"<root key=\"1\" y:key=\"2\"/>", "duplicate field `@key`"},
      {"<root><note/><note/></root>", "duplicate field `note`"},
      {"hello <b>", "malformed XML: Start-end tags mismatch at byte 8"},
      {"<root><note>&bogus;</note></root>", "unknown entity `&bogus;` at byte 12"},
      {"<root><x a=\"1\" a=\"2\"/></root>", "duplicate attribute `a`"},
      {"<root/><root/>", "more than one document element"},
      {"<root/> tail", "text after the document element"},
      {"", "no document element"},
      {"<!-- c -->  ", "no document element"},
      {" \"q\" ", "invalid type: string \"\\\"q\\\"\", expected struct Root"},
  };
  for (const Case& c : cases) {
    const auto r = read_document(c.text, ROOT_FORM);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(XmlReader, NulIsNoEndOfDocument) {
  const std::string text("<root/>\0<unclosed", 18);
  const auto r = read_document(text, ROOT_FORM);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "NUL character at byte 7");
}

TEST(XmlReader, DeepNestingInSkippedContentIsNoProblem) {
  std::string text = "<root>";
  const int depth = 200000;
  for (int i = 0; i < depth; ++i) text += "<d a=\"&amp;\">";
  for (int i = 0; i < depth; ++i) text += "</d>";
  text += "<entry v=\"ok\"/></root>";
  auto r = read_document(text, ROOT_FORM);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->take_records(Entry).size(), 1u);

  // The whole tree is checked, also below skipped elements.
  std::string bad = "<root>";
  for (int i = 0; i < 1000; ++i) bad += "<d>";
  bad += "&bad;";
  for (int i = 0; i < 1000; ++i) bad += "</d>";
  bad += "</root>";
  EXPECT_FALSE(read_document(bad, ROOT_FORM).ok());
}

}  // namespace
}  // namespace hub::xml
