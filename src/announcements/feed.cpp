#include "announcements/feed.h"

#include <pugixml.hpp>

#include <array>
#include <cstddef>

#include "text/unicode.h"
#include "xml/record_reader.h"

namespace hub::announcements {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Where the root element ends: the length of the text up to and including the root's end tag (or its
// empty-element tag). A small depth scan that steps over comments, processing instructions, CDATA
// sections, the DOCTYPE (with its internal subset) and quoted attribute values. npos when the text does
// not get that far in a shape the scan understands; the parser then sees the whole text and judges it.
std::size_t root_end(std::string_view s) {
  std::size_t depth = 0;
  std::size_t i = 0;
  auto skip_past = [&](std::string_view closing) {
    const auto at = s.find(closing, i);
    if (at == npos) return false;
    i = at + closing.size();
    return true;
  };
  // Steps over a quoted value that starts at i (with its quote character).
  auto skip_quoted = [&]() {
    const auto close = s.find(s[i], i + 1);
    if (close == npos) return false;
    i = close + 1;
    return true;
  };
  while (i < s.size()) {
    if (s[i] != '<') {
      const auto next = s.find('<', i);
      if (next == npos) return npos;
      i = next;
      continue;
    }
    const std::string_view rest = s.substr(i);
    if (rest.starts_with("<!--")) {
      i += 4;
      if (!skip_past("-->")) return npos;
    } else if (rest.starts_with("<![CDATA[")) {
      i += 9;
      if (!skip_past("]]>")) return npos;
    } else if (rest.starts_with("<?")) {
      i += 2;
      if (!skip_past("?>")) return npos;
    } else if (rest.starts_with("<!")) {
      // A declaration (the DOCTYPE): '>' ends it outside quotes, comments and the internal subset.
      i += 2;
      int subset = 0;
      for (;;) {
        if (i >= s.size()) return npos;
        const char c = s[i];
        if (c == '"' || c == '\'') {
          if (!skip_quoted()) return npos;
        } else if (s.substr(i).starts_with("<!--")) {
          i += 4;
          if (!skip_past("-->")) return npos;
        } else if (c == '[') {
          ++subset;
          ++i;
        } else if (c == ']') {
          --subset;
          ++i;
        } else if (c == '>' && subset <= 0) {
          ++i;
          break;
        } else {
          ++i;
        }
      }
    } else if (rest.starts_with("</")) {
      const auto close = s.find('>', i);
      if (close == npos || depth == 0) return npos;
      i = close + 1;
      if (--depth == 0) return i;
    } else {
      // A start tag or an empty-element tag; quoted attribute values may hold '>'.
      ++i;
      bool empty_element = false;
      for (;;) {
        if (i >= s.size()) return npos;
        const char c = s[i];
        if (c == '"' || c == '\'') {
          if (!skip_quoted()) return npos;
        } else if (c == '>') {
          empty_element = s[i - 1] == '/';
          ++i;
          break;
        } else {
          ++i;
        }
      }
      if (!empty_element) {
        ++depth;
      } else if (depth == 0) {
        return i;
      }
    }
  }
  return npos;
}

bool is_blank(std::string_view s) {
  return text::trim_xml_space(s).empty();
}

// Text directly inside the root, the channel or an item is not kept, but its references must be valid.
std::optional<std::string> check_loose_text(pugi::xml_node n) {
  if (n.type() != pugi::node_pcdata) return std::nullopt;
  return xml::decode_references(n.value(), nullptr);
}

// Appends one segment of an element's text: character data trimmed and decoded, CDATA as it stands.
std::optional<std::string> append_segment(pugi::xml_node n, std::string& out) {
  if (n.type() == pugi::node_cdata) {
    out += n.value();
    return std::nullopt;
  }
  return xml::decode_references(text::trim_xml_space(n.value()), &out);
}

bool is_text_node(pugi::xml_node n) {
  return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// A text field: its character data and CDATA joined; an element inside makes the feed unreadable.
std::optional<std::string> read_text_value(pugi::xml_node element, std::string& out) {
  for (pugi::xml_node c : element.children()) {
    if (c.type() == pugi::node_element) {
      return "element `" + std::string(c.name()) + "` inside `" + std::string(element.name()) + "`";
    }
    if (is_text_node(c)) {
      if (auto err = append_segment(c, out)) return err;
    }
  }
  return std::nullopt;
}

// The guid's text; child elements are skipped, but text on both sides of one is an error.
std::optional<std::string> read_guid(pugi::xml_node element, Guid& guid) {
  bool text_started = false;
  bool interrupted = false;
  for (pugi::xml_node c : element.children()) {
    if (c.type() == pugi::node_element) {
      if (text_started) interrupted = true;
      continue;
    }
    if (!is_text_node(c)) continue;
    std::string segment;
    if (auto err = append_segment(c, segment)) return err;
    if (segment.empty()) continue;
    if (interrupted) return std::string("guid text split by an element");
    guid.text += segment;
    text_started = true;
  }
  return std::nullopt;
}

enum ItemField : std::size_t { Title, Link, GuidField, PubDate, Description, FieldCount };

std::optional<ItemField> item_field(std::string_view local) {
  if (local == "title") return Title;
  if (local == "link") return Link;
  if (local == "guid") return GuidField;
  if (local == "pubDate") return PubDate;
  if (local == "description") return Description;
  return std::nullopt;
}

std::optional<std::string> read_item(pugi::xml_node element, Item& item) {
  std::array<bool, FieldCount> seen{};
  for (pugi::xml_node c : element.children()) {
    if (c.type() != pugi::node_element) {
      if (auto err = check_loose_text(c)) return err;
      continue;
    }
    const auto field = item_field(xml::local_name(c.name()));
    if (!field) continue;
    if (seen[*field]) return "duplicate field `" + std::string(xml::local_name(c.name())) + "`";
    seen[*field] = true;
    std::optional<std::string> err;
    switch (*field) {
      case Title:
        err = read_text_value(c, item.title);
        break;
      case Link:
        err = read_text_value(c, item.link);
        break;
      case GuidField:
        err = read_guid(c, item.guid.emplace());
        break;
      case PubDate:
        err = read_text_value(c, item.pubDate.emplace());
        break;
      case Description:
        err = read_text_value(c, item.description);
        break;
      case FieldCount:
        break;
    }
    if (err) return err;
  }
  return std::nullopt;
}

std::optional<std::string> read_channel(pugi::xml_node element, Channel& channel) {
  enum class Run { Before, In, After } run = Run::Before;
  std::string_view run_name;  // full name of the run's elements
  for (pugi::xml_node c : element.children()) {
    if (c.type() == pugi::node_element) {
      const std::string_view name = c.name();
      if (run == Run::In && name != run_name) run = Run::After;
      if (xml::local_name(name) != "item") continue;
      if (run == Run::After) return std::string("a second run of `item` elements");
      run = Run::In;
      run_name = name;
      if (auto err = read_item(c, channel.item.emplace_back())) return err;
    } else if (is_text_node(c)) {
      if (run == Run::In && !is_blank(c.value())) return std::string("text after an `item`");
      if (auto err = check_loose_text(c)) return err;
    }
  }
  return std::nullopt;
}

std::optional<std::string> read_root(pugi::xml_node element, Rss& rss) {
  bool has_channel = false;
  for (pugi::xml_node c : element.children()) {
    if (c.type() != pugi::node_element) {
      if (auto err = check_loose_text(c)) return err;
      continue;
    }
    if (xml::local_name(c.name()) != "channel") continue;
    if (has_channel) return std::string("duplicate field `channel`");
    has_channel = true;
    if (auto err = read_channel(c, rss.channel)) return err;
  }
  if (!has_channel) return std::string("missing field `channel`");
  return std::nullopt;
}

}  // namespace

Result<Rss> read_announcements_feed(std::string_view text) {
  // Nothing after the root's end tag is read, so it is cut off before parsing: the parser would
  // otherwise refuse a malformed tail.
  if (const auto end = root_end(text); end != npos) text = text.substr(0, end);
  // NUL is no XML character, and the parser would take it for the end of the document.
  if (text.find('\0') != npos) return make_error("NUL character");

  // Raw mode: values exactly as written; references are decoded by us, in the text that is read.
  std::string buffer(text);
  pugi::xml_document doc;
  const unsigned flags = pugi::parse_cdata | pugi::parse_ws_pcdata | pugi::parse_fragment;
  // The terminating NUL is handed over too, so the parser need not overwrite the last character.
  const pugi::xml_parse_result parsed =
      doc.load_buffer_inplace(buffer.data(), buffer.size() + 1, flags, pugi::encoding_utf8);
  if (!parsed) return make_error(std::string("malformed XML: ") + parsed.description());

  pugi::xml_node root;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) {
      if (root) return make_error("more than one document element");
      root = n;
    } else if (is_text_node(n) && !is_blank(n.value())) {
      if (!root) return make_error("text before the document element");
    }
  }
  if (!root) return make_error("no document element");

  Rss rss;
  if (auto err = read_root(root, rss)) return make_error(std::move(*err));
  return rss;
}

}  // namespace hub::announcements
