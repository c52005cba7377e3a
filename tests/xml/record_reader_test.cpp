/*
 * Tests the XML record reader: decoding of entity and character references, local names, reading a
 * document against a Form schema into records whose fields are taken back by index, the two text
 * trimming modes, and the exact error messages with their byte offsets. The later tests read each
 * document twice, once with the pass over the text and once through pugixml's tree, through the
 * Transcript sink, and require the same events or the same error both ways. The pass may give up
 * partway; it then calls restart on the sink, and only the events after the last restart count.
 */
#include "xml/record_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

namespace hub::xml {
namespace {

// A small schema of every field kind: <root @key><note>text</note><part @n>own text</part>...
// <entry/>...</root>
constexpr Field PART_FIELDS[] = {
    {"@n", FieldKind::Attribute, true},
    {"$text", FieldKind::OwnText},
};
// The third member of the `@n` field marks it required; a part without `n` fails with "missing
// field `@n`" in the Errors test.
constexpr Form PART_FORM{"struct Part", PART_FIELDS};
constexpr Field ENTRY_FIELDS[] = {{"@v", FieldKind::Attribute}};
constexpr Form ENTRY_FORM{"struct Entry", ENTRY_FIELDS};
// Indexes into ROOT_FIELDS, in its order, for take_text, has and take_records; Xmlns names index
// 1, the `@sparkle` attribute field.
enum { Key, Xmlns, Note, Part, Entry };
constexpr Field ROOT_FIELDS[] = {
    {"@key", FieldKind::Attribute},
    {"@sparkle", FieldKind::Attribute},  // never filled by xmlns:sparkle
    {"note", FieldKind::Text},
    {"part", FieldKind::Record, false, &PART_FORM},
    {"entry", FieldKind::Run, false, &ENTRY_FORM},
};
constexpr Form ROOT_FORM{"struct Root", ROOT_FIELDS};

// Only the five predefined entities, decimal references and lowercase-x hex references decode, and
// the code point must be a character XML allows. Tab, LF and CR pass; other controls, surrogates,
// U+FFFE, U+FFFF and anything above U+10FFFF fail.
TEST(XmlReferences, DecodeTable) {
  struct Case {
    const char* raw;
    const char* decoded;  // nullptr: fails
  };
  // Decoding is a single pass, so "&amp;amp;" yields "&amp;" and is not decoded again; a bare or
  // unterminated `&` always fails.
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
    // With a null output the call only validates, and it must succeed or fail exactly as the
    // decoding call did.
    EXPECT_EQ(decode_references(c.raw, nullptr).has_value(), err.has_value()) << c.raw;
  }
}

// Only the text up to the first colon is dropped, so "a:b:c" keeps "b:c" and a leading colon
// leaves the rest.
TEST(XmlNames, LocalName) {
  EXPECT_EQ(local_name("app"), "app");
  EXPECT_EQ(local_name("m:app"), "app");
  EXPECT_EQ(local_name("a:b:c"), "b:c");
  EXPECT_EQ(local_name(":x"), "x");
}

// Prefixes are dropped from element and attribute names, so `x:key` fills `@key`, `r:note` fills
// note and `x:entry` joins the entry run; the xmlns:sparkle declaration never counts as the
// `@sparkle` attribute.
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
  // Per-piece trimming: " a " gives "a", the comment ends that piece, " b " gives "b", the CDATA "
  // c " is kept as written, and the final " " gives nothing, so the joined text is "a"+"b"+" c " =
  // "ab c ".
  EXPECT_EQ(r->take_text(Note), "ab c ");
  auto part = r->take_record(Part);
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ(part->take_text(0), "1");
  // " own " and " text " are trimmed to "own" and "text", while the CDATA " & " stays whole,
  // giving "owntext & ".
  EXPECT_EQ(part->take_text(1), "owntext & ");
  auto entries = r->take_records(Entry);
  // White space, a comment and a processing instruction between the entries do not break the run,
  // so all three entries count; the third has no `v`.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].take_text(0), "2");
  EXPECT_FALSE(entries[2].has(0));
}

// By default CDATA content is never trimmed; with trim_joined_text the joined " 1.2 " loses its
// ends, for the note and the part's own text alike.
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

// Per piece (the default): each piece of character data is trimmed, comments and CDATA sections
// ending a piece. Ends only: the pieces are joined as written and only the joined text is trimmed.
TEST(XmlReader, TextTrimModes) {
  const std::string text =
      "<root><note> a <!-- c --> b <![CDATA[ c ]]> </note>"
      "<part n=\"1\">\n own <!-- c --> text <![CDATA[ & ]]> <x/>\r\n</part></root>";
  ReadOptions ends;
  ends.trim_joined_text = true;
  auto per_piece = read_document(text, ROOT_FORM);
  auto ends_only = read_document(text, ROOT_FORM, ends);
  ASSERT_TRUE(per_piece.ok()) << per_piece.error();
  ASSERT_TRUE(ends_only.ok()) << ends_only.error();
  EXPECT_EQ(per_piece->take_text(Note), "ab c ");
  // The pieces " a ", " b ", " c " and " " are joined as written into " a  b  c  ", and only its
  // two ends are trimmed.
  EXPECT_EQ(ends_only->take_text(Note), "a  b  c");
  EXPECT_EQ(per_piece->take_record(Part)->take_text(1), "owntext & ");
  // "\n own " + " text " + " & " + " " are joined before the child and trimmed at the ends; the
  // "\r\n" after the child is white space only and adds nothing.
  EXPECT_EQ(ends_only->take_record(Part)->take_text(1), "own  text  &");

  // Split by a child element, own text is a duplicate in both modes; white space after the child is not.
  for (const ReadOptions& options : {ReadOptions{}, ends}) {
    // In both modes, "a" before the child and "c" after it are two separate pieces of own text,
    // which gives a duplicate.
    EXPECT_EQ(read_document("<root><part n=\"1\">a<b/>c</part></root>", ROOT_FORM, options).error(),
              "duplicate field `$text`");
    // White space alone after the child is not a second piece of own text, so only "a" is kept.
    auto r = read_document("<root><part n=\"1\"> a <b/>\r\n </part></root>", ROOT_FORM, options);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->take_record(Part)->take_text(1), "a");
  }
}

// Characters XML does not allow, raw or as references, anywhere in the document.
TEST(XmlReader, ControlCharactersAreNotWellFormed) {
  // A raw control character is reported by its code point and its byte offset; a bad reference is
  // reported by its text and the offset of its `&`.
  struct Case {
    std::string text;
    const char* error;
  };
  // The check covers comments, CDATA, processing instructions, the DOCTYPE, skipped elements, and
  // text before and after the root element. It comes before the tag mismatch in
  // "<root>\x01</mismatch>".
  const Case cases[] = {
      {"<root>\x01</root>", "control character U+0001 at byte 6"},
      {"<root><note>a\x1F"
       "b</note></root>",
       "control character U+001F at byte 13"},
      {"<root key=\"\x0B\"/>", "control character U+000B at byte 11"},
      {"<root><!-- \x0C --></root>", "control character U+000C at byte 11"},
      {"<root><![CDATA[\x08]]></root>", "control character U+0008 at byte 15"},
      {"<?pi \x02?><root/>", "control character U+0002 at byte 5"},
      {"<!DOCTYPE root [\x03]><root/>", "control character U+0003 at byte 16"},
      {"<root><skipped a=\"1\">\x1B</skipped></root>", "control character U+001B at byte 21"},
      {"\x07<root/>", "control character U+0007 at byte 0"},
      {"<root/>\x0E", "control character U+000E at byte 7"},
      {"<root>\x01</mismatch>", "control character U+0001 at byte 6"},
      {"<root><note>&#1;</note></root>", "invalid character reference `&#1;` at byte 12"},
      {"<root key=\"&#x1F;\"/>", "invalid character reference `&#x1F;` at byte 11"},
      {"<root><skipped>&#11;</skipped></root>", "invalid character reference `&#11;` at byte 15"},
      {"<root><skipped a=\"&#x8;\"/></root>", "invalid character reference `&#x8;` at byte 18"},
      {"<root><part n=\"&#27;\"/></root>", "invalid character reference `&#27;` at byte 15"},
  };
  for (const Case& c : cases) {
    ReadOptions ends;
    ends.trim_joined_text = true;
    // Each case must fail with the same message in both trimming modes.
    for (const ReadOptions& options : {ReadOptions{}, ends}) {
      const auto r = read_document(c.text, ROOT_FORM, options);
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }

  // Tab, line feed and carriage return are allowed, raw and as references; so is DEL.
  auto ok = read_document("<root key=\"\t\r\n\x7F\"><note>x\t&#9;&#10;&#13;\ny</note></root>", ROOT_FORM);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->take_text(Key), "\t\r\n\x7F");
  // The raw tab and the references expand in place to x, tab, tab, LF, CR, LF, y; the pieces end
  // in x and y, so trimming removes nothing.
  EXPECT_EQ(ok->take_text(Note), "x\t\t\n\r\ny");
}

TEST(XmlReader, Errors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A run must be contiguous: any other element between two entries, known or not, makes the
  // second entry a duplicate field. Text that is the only content of the document is reported as a
  // quoted string against the root's form.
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
  // The explicit length keeps the embedded NUL and the bytes after it, so the reader sees the NUL,
  // not an early end.
  const std::string text("<root/>\0<unclosed", 18);
  const auto r = read_document(text, ROOT_FORM);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "NUL character at byte 7");
}

// 200000 levels of unknown elements, each with a reference in an attribute, must be read, and the
// entry after them must still count.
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

// ---- The pass over the text against the reading of pugixml's tree ----

// Writes down every event a read hands over; counts the restarts (the pass over the text gave up).
class Transcript final : public Sink {
 public:
  void begin_record(const Form& form, std::size_t field) override {
    log += "<" + std::string(form.name) + "#" + std::to_string(static_cast<long long>(field)) + ">";
  }
  void text(const Form&, std::size_t field, std::string_view value) override {
    log += "[" + std::to_string(field) + "=" + std::string(value) + "]";
  }
  void end_record(const Form&) override { log += "</>"; }
  void restart() override {
    log.clear();
    ++restarts;
  }

  std::string log;
  int restarts = 0;
};

struct Outcome {
  std::string text;  // the transcript, or the error
  bool restarted = false;
};

// An error is written as "error: ..." in the same string as a transcript, so one comparison checks
// both outcomes; restarted is true when the sink saw at least one restart.
Outcome read(const std::string& text, bool trim, bool pass_over_text) {
  ReadOptions options;
  options.trim_joined_text = trim;
  options.pass_over_text = pass_over_text;
  Transcript t;
  auto err = read_document(text, ROOT_FORM, t, options);
  return Outcome{err ? "error: " + *err : t.log, t.restarts > 0};
}

// Every byte outside printable ASCII, tab and DEL included, is shown as \xNN, so that failure
// messages stay readable.
std::string escaped(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Every document gives the same records or the same error both ways; the seeds, and many of their
// variants, are read by the pass over the text alone.
TEST(XmlReader, PassOverTextAgreesWithTheTree) {
  // Each seed must be read with no error and no restart in both trimming modes; the variants built
  // from them may fail, or restart, freely.
  const std::string seeds[] = {
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE root>\r\n<!-- head -->\r\n"
      "<r:root xmlns:r=\"urn:r\" xmlns='urn:d' key='k &amp; &#x41;&#66;'>\r\n"
      "  <note> a <!-- x --> b <![CDATA[ c ]]> &lt;d&gt; </note>\r\n"
      "  <part n=\"1\">\n own <!-- c --> text </part>\n"
      "  <entry v=\"1\"/><?pi x?>\t<x:entry v = \"2\" ></x:entry >\n  <entry/>\n"
      "  <skip a=\"1\" b='&quot;2'><deep><deeper>t&amp;t<![CDATA[]]></deeper></deep> tail </skip>\n"
      "</r:root >\r\n<!-- end -->\n",
      "<root><part n=\"p\"><![CDATA[ x ]]> <i/> </part><entry v=\"a\"/>  <entry v=\"b\"/></root>",
      "<root key=\"v\"><note>1<b>2</b>3</note><entry/><unknown/></root>",
  };
  // 20 single characters, inserted at every position of each seed; every single-byte deletion is
  // tried as well, so a seed of n bytes gives n + 20(n+1) documents.
  const std::string inserts = "<>&;/=\"' a:#x!?-[]\t\x01";
  int variants = 0;
  int read_by_the_pass = 0;
  for (const std::string& seed : seeds) {
    for (bool trim : {false, true}) {
      const Outcome plain = read(seed, trim, true);
      EXPECT_FALSE(plain.restarted) << escaped(seed);
      EXPECT_EQ(plain.text.rfind("error", 0), std::string::npos) << plain.text;
    }
    std::vector<std::string> docs;
    for (std::size_t i = 0; i <= seed.size(); ++i) {
      if (i < seed.size()) docs.push_back(seed.substr(0, i) + seed.substr(i + 1));
      for (char c : inserts) docs.push_back(seed.substr(0, i) + c + seed.substr(i));
    }
    for (const std::string& doc : docs) {
      for (bool trim : {false, true}) {
        ++variants;
        const Outcome fast = read(doc, trim, true);
        const Outcome tree = read(doc, trim, false);
        // A restart is allowed, but the final transcript or error must match the tree's exactly.
        ASSERT_EQ(fast.text, tree.text) << escaped(doc);
        if (!fast.restarted) ++read_by_the_pass;
      }
    }
  }
  // More than a tenth of all variants must be read without a restart.
  EXPECT_GT(read_by_the_pass, variants / 10) << read_by_the_pass << " of " << variants;

  // Random edits of a few pieces of markup at a time (a fixed sequence, so every run reads the same).
  const char* pieces[] = {"<",     ">",    "/>",       "</",          "<!--",  "-->",       "<![CDATA[",
                          "]]>",   "<?",   "?>",       "<!DOCTYPE r", "&amp;", "&#",        ";",
                          "=",     "\"",   "'",        " ",           "\r\n",  "xmlns:",    ":",
                          "entry", "part", "note",     "n=\"1\"",     "v='2'", "key=\"k\"", "<entry/>",
                          "<x>",   "</x>", "\xC3\xA9", "\x0B"};
  // A linear congruential generator with a fixed seed, so every run edits the same way; dropping
  // the low 8 bits skips the generator's short-period low bits.
  std::uint32_t state = 12345;
  const auto random = [&state](std::size_t n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<std::size_t>((state >> 8) % n);
  };
  // Each round applies 1 to 3 edits. An edit has a one-in-three chance of erasing 1 to 4 bytes,
  // which std::string::erase clamps at the end; otherwise it inserts one of the markup pieces.
  for (int round = 0; round < 6000; ++round) {
    std::string doc = seeds[random(std::size(seeds))];
    const std::size_t edits = 1 + random(3);
    for (std::size_t e = 0; e < edits; ++e) {
      const std::size_t at = random(doc.size() + 1);
      if (random(3) == 0 && at < doc.size()) {
        doc.erase(at, 1 + random(4));
      } else {
        doc.insert(at, pieces[random(std::size(pieces))]);
      }
    }
    for (bool trim : {false, true}) {
      const Outcome fast = read(doc, trim, true);
      ASSERT_EQ(fast.text, read(doc, trim, false).text) << escaped(doc);
    }
  }
}

// What the pass over the text leaves to pugixml after it has handed records over: the sink starts
// over and the records come once.
TEST(XmlReader, RestartAfterThePassGivesUp) {
  std::string many = "<skip";
  for (int i = 0; i < 20; ++i) many += " a" + std::to_string(i) + "=\"x\"";
  many += "/>";
  // Each case hands over entries first and then holds something the pass leaves to pugixml: 20
  // attributes on one element, a DOCTYPE after the root, or an unclosed element after 100 spaces.
  const std::string cases[] = {
      "<root><entry v=\"1\"/><entry v=\"2\"/>" + many + "</root>",
      "<root><entry v=\"1\"/></root><!DOCTYPE root SYSTEM \"root.dtd\">",
      "<root><entry v=\"1\"/>" + std::string(100, ' ') + std::string("<d>") + "</root>",
  };
  for (const std::string& text : cases) {
    const Outcome fast = read(text, false, true);
    const Outcome tree = read(text, false, false);
    EXPECT_TRUE(fast.restarted) << text;
    EXPECT_EQ(fast.text, tree.text) << text;
  }
  // Through the record API the restart discards the records already handed over, so two entries
  // come back, not four.
  auto r = read_document(cases[0], ROOT_FORM);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->take_records(Entry).size(), 2u);

  // Empty elements nested 40 deep after an entry also make the pass restart, with the same
  // transcript as the tree.
  std::string deep = "<root><entry v=\"1\"/>";
  for (int i = 0; i < 40; ++i) deep += "<d>";
  for (int i = 0; i < 40; ++i) deep += "</d>";
  deep += "</root>";
  const Outcome fast = read(deep, false, true);
  EXPECT_TRUE(fast.restarted);
  EXPECT_EQ(fast.text, read(deep, false, false).text);
}

}  // namespace
}  // namespace hub::xml
