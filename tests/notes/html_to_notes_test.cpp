/*
 * Checks html_to_notes against a table of pages, each paired with the whole sequence of heading,
 * body and list-item blocks it must become. The rows fix where blocks start and end, and which
 * tags are dropped so that their text joins the text around them. They also fix how named entities
 * and decimal references are decoded or left as typed, that runs of whitespace collapse, and that
 * blocks left empty vanish. Each row runs as its own parameterized test.
 */
#include <gtest/gtest.h>

#include "notes/release_notes.h"

namespace hub {
namespace {

using B = NotesBlock;
// Short names for the three block kinds, so each expected block fits in the table as B{kind,
// text}.
constexpr auto H = NotesBlock::Heading;
constexpr auto P = NotesBlock::Body;
constexpr auto L = NotesBlock::ListItem;

// An empty blocks vector expects no block at all, as for a page of whitespace or of empty tags.
struct Case {
  const char* name;
  std::string html;
  std::vector<NotesBlock> blocks;
};

class HtmlToNotes : public ::testing::TestWithParam<Case> {};

TEST_P(HtmlToNotes, Converts) {
  const auto& c = GetParam();
  // The HTML goes with any failure, since the expected blocks alone do not show which page
  // produced them.
  EXPECT_EQ(html_to_notes(c.html), c.blocks) << c.html;
}

// The generator turns each row's name into the test's name, which gtest requires to be unique and
// made only of letters, digits and underscores. Some rows traced: in "cell_does_not_end_row_does",
// closing a td keeps the block open, so a and b join as ab, while closing the tr ends the block.
// In "decimal_reference", &#65; and &#+66; become A and B, while the hex &#x43; and the empty &#;
// stay as typed. In "heading_resets_to_body_after_close", text after </h1> and after </li> goes
// back to body blocks.
INSTANTIATE_TEST_SUITE_P(
    Table, HtmlToNotes,
    ::testing::Values(
        Case{
            "text_before_first_tag", "intro<h1>Title</h1>body", {B{P, "intro"}, B{H, "Title"}, B{P, "body"}}},
        Case{"heading_with_br", "<h2>One<br>Two</h2>", {B{H, "One"}, B{H, "Two"}}},
        Case{"paragraph_inside_item",
             "<ul><li>item<p>para</p>tail</li></ul>",
             {B{L, "item"}, B{P, "para"}, B{P, "tail"}}},
        Case{"inline_tags_join",
             "<p>a <b>bold</b><i>x</i> <a href=\"u\">link</a><img src=x>y</p>",
             {B{P, "a boldx linky"}}},
        Case{"cell_does_not_end_row_does",
             "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
             {B{P, "ab"}, B{P, "c"}}},
        Case{"script_kept_as_text", "<script>var a = 1;</script>", {B{P, "var a = 1;"}}},
        Case{"comment_with_gt", "<!-- a > b -->text", {B{P, "b -->text"}}},
        Case{"upper_case_tag_names", "<H3 class=x>Head</H3><LI>item", {B{H, "Head"}, B{L, "item"}}},
        Case{"closing_only_slashes", "a</ >b<//>c", {B{P, "abc"}}},
        Case{"tag_without_gt", "text<p unterminated", {B{P, "text"}}},
        Case{"entities",
             "&lt;&gt;&amp;&quot;&apos;&#39;&mdash;&#8212;&ndash;&#8211;&hellip;&#8230;",
             {B{P, "<>&\"''\xE2\x80\x94\xE2\x80\x94\xE2\x80\x93\xE2\x80\x93\xE2\x80\xA6\xE2\x80\xA6"}}},
        Case{"entities_case_sensitive", "&LT; &Amp;", {B{P, "&LT; &Amp;"}}},
        Case{"decimal_reference", "&#65;&#+66;&#x43;&#;&#+;", {B{P, "AB&#x43;&#;&#+;"}}},
        Case{"decimal_surrogate_and_too_large", "&#55296; &#1114112;", {B{P, "&#55296; &#1114112;"}}},
        Case{"amp_then_space", "fish & chips", {B{P, "fish & chips"}}},
        Case{"long_name_stays", "&abcdefghij;", {B{P, "&abcdefghij;"}}},
        Case{"long_name_then_tag", "&abcdefgh<p>x", {B{P, "&abcdefgh"}, B{P, "x"}}},
        Case{"eight_byte_name_with_semicolon", "&abcdefgh;", {B{P, "&abcdefgh;"}}},
        Case{"nbsp_collapses", "a&nbsp;b&nbsp;&nbsp;&nbsp;c", {B{P, "a b c"}}},
        Case{"unterminated_at_end", "x &amp", {B{P, "x &amp"}}},
        Case{"unicode_space_collapses", "a\xE3\x80\x80\xC2\xA0 b", {B{P, "a b"}}},
        Case{"empty_blocks_dropped", "<p></p><p>  </p><h1>\n</h1>", {}}, Case{"empty_page", "", {}},
        Case{"whitespace_page", " \n\t ", {}},
        Case{"heading_resets_to_body_after_close",
             "<h1>T</h1>after<li>i</li>more",
             {B{H, "T"}, B{P, "after"}, B{L, "i"}, B{P, "more"}}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace hub
