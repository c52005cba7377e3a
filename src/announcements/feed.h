#pragma once
// The announcements feed records and their reader.
//
// The reader takes a small subset of an RSS document: the root element (any name), its one `channel`,
// the channel's run of `item` elements, and in each item `title`, `link`, `guid`, `pubDate` and
// `description`. Elements match by local name (the part after the first ':'), exactly and
// case-sensitively; attributes are never read; unknown elements are skipped with their whole content;
// whatever follows the root's end tag is not read.
//
// The document is refused when:
// - it is not well-formed up to the root's end tag, holds no element, or has non-blank text before it;
// - text that is read (a field, or text directly inside the root, the channel or an item) holds an
//   entity other than lt, gt, amp, apos and quot, a malformed reference, or a character reference to
//   a code point XML does not allow;
// - the root has no `channel`, or two;
// - the item run is broken: non-blank text right after an item, or an `item` (by local name) outside
//   the first run of items, which continues only while the full name (prefix included) is the same;
// - an item holds one of its fields twice (by local name), an element inside `title`, `link`, `pubDate`
//   or `description`, or a `guid` whose text is split by a child element.
//
// Text: character data trimmed of SP, TAB, CR and LF next to tags (comments and processing instructions
// count as tags), CDATA sections literally, the segments joined; nothing else is changed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace hub::announcements {

// The guid element's text (its attributes are ignored).
struct Guid {
  std::string text;

  bool operator==(const Guid&) const = default;
};

struct Item {
  std::string title;
  std::string link;
  std::optional<Guid> guid;
  std::optional<std::string> pubDate;  // NOLINT(readability-identifier-naming): the element's name
  std::string description;

  bool operator==(const Item&) const = default;
};

struct Channel {
  std::vector<Item> item;  // document order

  bool operator==(const Channel&) const = default;
};

struct Rss {
  Channel channel;

  bool operator==(const Rss&) const = default;
};

// Reads the whole feed text. The error text says what was wrong; nobody shows it.
Result<Rss> read_announcements_feed(std::string_view text);

}  // namespace hub::announcements
