#include "xml/record_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <charconv>
#include <cstring>
#include <pugixml.hpp>

#include "text/unicode.h"

namespace hub::xml {

// ---- Record accessors ----

bool Record::has(std::size_t field) const { return field < slots.size() && slots[field].present; }

std::optional<std::string> Record::take_text(std::size_t field) {
  if (!has(field)) return std::nullopt;
  return std::move(slots[field].text);
}

std::optional<Record> Record::take_record(std::size_t field) {
  if (!has(field) || slots[field].records.empty()) return std::nullopt;
  return std::move(slots[field].records.front());
}

std::vector<Record> Record::take_records(std::size_t field) {
  if (field >= slots.size()) return {};
  return std::move(slots[field].records);
}

// ---- Names and references ----

std::string_view local_name(std::string_view qualified) noexcept {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

namespace {

bool is_xml_char(std::uint32_t c) noexcept {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool ends_reference_name(char c) noexcept {
  return text::is_xml_space(c) || c == '&' || c == '<' || c == '"' || c == '\'';
}

// The shown part of a broken reference, cut short so an error never carries a long tail.
std::string shown_reference(std::string_view raw, std::size_t at) {
  std::string_view r = raw.substr(at, 24);
  const auto semi = r.find(';');
  if (semi != std::string_view::npos) r = r.substr(0, semi + 1);
  return std::string(r);
}

}  // namespace

std::optional<std::string> decode_references(std::string_view raw, std::string* out) {
  if (out) out->reserve(out->size() + raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      if (out) out->append(raw.substr(i));
      break;
    }
    if (out) out->append(raw.substr(i, amp - i));
    std::size_t end = amp + 1;
    while (end < raw.size() && raw[end] != ';' && !ends_reference_name(raw[end])) ++end;
    if (end >= raw.size() || raw[end] != ';' || end == amp + 1) {
      return "malformed reference `" + shown_reference(raw, amp) + "`";
    }
    const std::string_view name = raw.substr(amp + 1, end - amp - 1);
    if (name[0] == '#') {
      const bool hex = name.size() > 1 && name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t value = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) {
          ok = false;
          break;
        }
        value = value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(d);
        if (value > 0x10FFFF) {
          ok = false;
          break;
        }
      }
      if (!ok || !is_xml_char(value)) {
        return "invalid character reference `" + shown_reference(raw, amp) + "`";
      }
      if (out) text::append_utf8(*out, static_cast<char32_t>(value));
    } else {
      char c = 0;
      if (name == "lt") c = '<';
      else if (name == "gt") c = '>';
      else if (name == "amp") c = '&';
      else if (name == "quot") c = '"';
      else if (name == "apos") c = '\'';
      if (c == 0) return "unknown entity `&" + std::string(name) + ";`";
      if (out) out->push_back(c);
    }
    i = end + 1;
  }
  return std::nullopt;
}

namespace {

bool is_namespace_declaration(std::string_view name) noexcept {
  return name == "xmlns" || name.substr(0, 6) == "xmlns:";
}

std::string with_offset(std::string message, const char* where, const char* base) {
  std::array<char, 24> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), where - base);
  (void)ec;
  return message + " at byte " + std::string(buf.data(), end);
}

// How a type error shows the offending text: string "<text>", with '"' and '\' escaped.
std::string shown_string(std::string_view value) {
  std::string s = "string \"";
  for (char c : value) {
    if (c == '"' || c == '\\') s.push_back('\\');
    s.push_back(c);
  }
  s.push_back('"');
  return s;
}

std::string type_error(std::string_view value, std::string_view form) {
  return "invalid type: " + shown_string(value) + ", expected " + std::string(form);
}

// ---- Well-formedness pass over the whole tree (what raw mode lets through) ----

std::optional<std::string> check_attributes(pugi::xml_node element, const char* base) {
  std::vector<std::string_view> names;
  for (pugi::xml_attribute a : element.attributes()) {
    names.emplace_back(a.name());
    const char* value = a.value();
    if (std::strchr(value, '<') != nullptr) {
      return with_offset("'<' in the value of attribute `" + std::string(a.name()) + "`", value, base);
    }
    if (auto err = decode_references(value, nullptr)) return with_offset(*err, value, base);
  }
  if (names.size() > 1) {
    std::sort(names.begin(), names.end());
    const auto dup = std::adjacent_find(names.begin(), names.end());
    if (dup != names.end()) return "duplicate attribute `" + std::string(*dup) + "`";
  }
  return std::nullopt;
}

// Checks every node without recursion (documents may nest deeply) and the top level: exactly one
// element, nothing but whitespace outside it. Text before any element is the root form's type error.
std::optional<std::string> check_document(const pugi::xml_document& doc, const char* base, const Form& root) {
  pugi::xml_node top_element;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) {
      if (top_element) return std::string("more than one document element");
      top_element = n;
    } else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      const std::string_view t = text::trim_xml_space(n.value());
      if (t.empty()) continue;
      if (top_element) return std::string("text after the document element");
      std::string shown;
      if (n.type() == pugi::node_cdata) {
        shown = std::string(t);
      } else if (auto err = decode_references(t, &shown)) {
        return with_offset(*err, t.data(), base);
      }
      return type_error(shown, root.name);
    }
  }
  if (!top_element) return std::string("no document element");

  pugi::xml_node n = top_element;
  while (n) {
    if (n.type() == pugi::node_element) {
      if (auto err = check_attributes(n, base)) return err;
    } else if (n.type() == pugi::node_pcdata) {
      if (auto err = decode_references(n.value(), nullptr)) return with_offset(*err, n.value(), base);
    }
    if (pugi::xml_node c = n.first_child()) {
      n = c;
      continue;
    }
    while (n && n != top_element && !n.next_sibling()) n = n.parent();
    if (!n || n == top_element) break;
    n = n.next_sibling();
  }
  return std::nullopt;
}

// ---- The record walk ----

class Walker {
 public:
  Walker(const ReadOptions& options, const char* base) : options_(options), base_(base) {}

  std::optional<std::string> read(pugi::xml_node element, const Form& form, Record& rec) {
    rec.slots.resize(form.fields.size());

    for (pugi::xml_attribute a : element.attributes()) {
      const std::string_view qname = a.name();
      if (is_namespace_declaration(qname)) continue;
      const std::string_view name = local_name(qname);
      const auto f = find(form, name, true);
      if (!f) continue;
      Slot& slot = rec.slots[*f];
      if (slot.present) return "duplicate field `" + std::string(form.fields[*f].key) + "`";
      slot.present = true;
      if (auto err = decode(a.value(), slot.text)) return err;
    }

    const auto own_text = find_kind(form, FieldKind::OwnText);
    enum class OwnTextState { None, Open, Closed } own_state = OwnTextState::None;
    constexpr std::size_t no_run = static_cast<std::size_t>(-1);
    std::size_t open_run = no_run;  // the run field of the last element child, if it was one

    for (pugi::xml_node child : element.children()) {
      const auto type = child.type();
      if (type == pugi::node_element) {
        if (own_state == OwnTextState::Open) own_state = OwnTextState::Closed;
        const auto f = find(form, local_name(child.name()), false);
        if (!f) {
          open_run = no_run;
          continue;
        }
        const Field& field = form.fields[*f];
        Slot& slot = rec.slots[*f];
        if (field.kind == FieldKind::Run) {
          if (slot.present && open_run != *f) return "duplicate field `" + std::string(field.key) + "`";
          slot.present = true;
          open_run = *f;
          Record& item = slot.records.emplace_back();
          if (auto err = read(child, *field.form, item)) return err;
          continue;
        }
        open_run = no_run;
        if (slot.present) return "duplicate field `" + std::string(field.key) + "`";
        slot.present = true;
        if (field.kind == FieldKind::Text) {
          if (auto err = element_text(child, slot.text)) return err;
        } else {
          Record& sub = slot.records.emplace_back();
          if (auto err = read(child, *field.form, sub)) return err;
        }
      } else if (type == pugi::node_pcdata || type == pugi::node_cdata) {
        if (open_run == no_run && !own_text) continue;  // text this record does not read
        std::string piece;
        const std::string_view trimmed = text::trim_xml_space(child.value());
        if (type == pugi::node_pcdata) {
          if (auto err = decode(trimmed, piece)) return err;
        } else {
          piece = child.value();
        }
        if (open_run != no_run && !trimmed.empty()) {
          return type_error(type == pugi::node_pcdata ? std::string_view(piece) : trimmed,
                            form.fields[open_run].form->name);
        }
        if (!own_text || piece.empty()) continue;
        Slot& slot = rec.slots[*own_text];
        if (own_state == OwnTextState::Closed) return "duplicate field `" + std::string(form.fields[*own_text].key) + "`";
        slot.present = true;
        slot.text += piece;
        own_state = OwnTextState::Open;
      }
    }
    if (own_text && options_.trim_joined_text && rec.slots[*own_text].present) {
      std::string& t = rec.slots[*own_text].text;
      t = std::string(text::trim_xml_space(t));
    }

    for (std::size_t i = 0; i < form.fields.size(); ++i) {
      if (form.fields[i].required && !rec.slots[i].present) {
        return "missing field `" + std::string(form.fields[i].key) + "`";
      }
    }
    return std::nullopt;
  }

 private:
  static std::optional<std::size_t> find(const Form& form, std::string_view name, bool attribute) {
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
      const Field& f = form.fields[i];
      if (attribute) {
        if (f.kind == FieldKind::Attribute && f.key.substr(1) == name) return i;
      } else if ((f.kind == FieldKind::Text || f.kind == FieldKind::Record || f.kind == FieldKind::Run) &&
                 f.key == name) {
        return i;
      }
    }
    return std::nullopt;
  }

  static std::optional<std::size_t> find_kind(const Form& form, FieldKind kind) {
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
      if (form.fields[i].kind == kind) return i;
    }
    return std::nullopt;
  }

  std::optional<std::string> decode(std::string_view raw, std::string& out) const {
    if (auto err = decode_references(raw, &out)) return with_offset(*err, raw.data(), base_);
    return std::nullopt;
  }

  // The element's character data and CDATA joined; child elements are skipped.
  std::optional<std::string> element_text(pugi::xml_node element, std::string& out) const {
    for (pugi::xml_node c : element.children()) {
      if (c.type() == pugi::node_pcdata) {
        if (auto err = decode(text::trim_xml_space(c.value()), out)) return err;
      } else if (c.type() == pugi::node_cdata) {
        out += c.value();
      }
    }
    if (options_.trim_joined_text) out = std::string(text::trim_xml_space(out));
    return std::nullopt;
  }

  const ReadOptions& options_;
  const char* base_;
};

}  // namespace

Result<Record> read_document(std::string_view text, const Form& root, const ReadOptions& options) {
  // Parsed in place over our own copy, so that node values point into `buffer` and errors can give
  // byte offsets. Raw mode: values exactly as written; entities and the gaps in well-formedness that
  // pugixml lets through are handled here.
  // NUL is no XML character, and pugixml would take it for the end of the document.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return make_error(with_offset("NUL character", text.data() + nul, text.data()));
  }
  std::string buffer(text);
  pugi::xml_document doc;
  const unsigned flags = pugi::parse_cdata | pugi::parse_ws_pcdata | pugi::parse_fragment;
  // The string's terminating NUL is handed over too: pugixml overwrites the last byte of a buffer that
  // is not NUL-terminated, which would cut text that ends the document.
  const pugi::xml_parse_result parsed =
      doc.load_buffer_inplace(buffer.data(), buffer.size() + 1, flags, pugi::encoding_utf8);
  if (!parsed) {
    return make_error(with_offset(std::string("malformed XML: ") + parsed.description(),
                                  buffer.data() + parsed.offset, buffer.data()));
  }
  const char* base = buffer.data();
  if (auto err = check_document(doc, base, root)) return make_error(std::move(*err));

  pugi::xml_node top;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) {
      top = n;
      break;
    }
  }
  Record rec;
  Walker walker(options, base);
  if (auto err = walker.read(top, root, rec)) return make_error(std::move(*err));
  return rec;
}

}  // namespace hub::xml
