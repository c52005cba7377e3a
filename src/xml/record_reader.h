#pragma once
// The record layer over pugixml: reads an XML document into records described by field tables.
//
// pugixml tokenises in raw mode (values exactly as written, no entity handling); this layer applies the
// reading rules shared by the Hub's XML readers:
// - names match by local name (the part after the first ':'), exactly and case-sensitively; xmlns and
//   xmlns:* attributes never match a field;
// - unknown elements and attributes are skipped with everything in them; comments, processing
//   instructions, the declaration and a DOCTYPE are skipped everywhere;
// - element text is its character data and CDATA sections joined, each piece of character data trimmed
//   of SP, TAB, CR and LF at both ends (comments count as tags), CDATA taken literally;
// - the five predefined entities and numeric character references are resolved, anything else fails;
// - a field occurs once per record; run lists must be consecutive elements; required fields must be
//   present. The first problem met in document order is the error.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace hub::xml {

enum class FieldKind {
  Attribute,  // key "@name": an attribute of the element
  Text,       // key "name": a child element, its text
  Record,     // key "name": a child element read as a record of its own
  Run,        // key "name": consecutive child elements, each read as a record
  OwnText,    // key "$text": the element's own text (split by a child element it is a duplicate)
};

struct Form;

struct Field {
  std::string_view key;
  FieldKind kind;
  bool required = false;
  const Form* form = nullptr;  // for Record and Run
};

// A record's shape. `name` is how errors name the record's expected form, e.g. "struct AppNode".
struct Form {
  std::string_view name;
  std::span<const Field> fields;
};

struct ReadOptions {
  // Also trim the joined text of an element at both ends, so that text inside CDATA is trimmed too.
  bool trim_joined_text = false;
};

struct Slot;

// The values read for one element, one slot per field of its form, in the form's order.
struct Record {
  std::vector<Slot> slots;

  bool has(std::size_t field) const;
  // Text of an Attribute, Text or OwnText field; nullopt when absent. Moves the text out.
  std::optional<std::string> take_text(std::size_t field);
  // The single record of a Record field; nullopt when absent. Moves it out.
  std::optional<Record> take_record(std::size_t field);
  // The records of a Run field (also of a Record field: at most one). Moves them out.
  std::vector<Record> take_records(std::size_t field);
};

struct Slot {
  bool present = false;
  std::string text;
  std::vector<Record> records;
};

// Reads a whole document: exactly one root element (its name is not looked at) read with `root`.
// Errors are the reader's messages, e.g. "missing field `@id`", "duplicate field `app`",
// "invalid type: string \"junk\", expected struct AppNode".
Result<Record> read_document(std::string_view text, const Form& root, const ReadOptions& options = {});

// Resolves the predefined entities and numeric character references in raw text. Returns the error
// text for an unknown entity, a malformed reference or a reference to a character XML does not allow.
// With out == nullptr the text is only checked.
std::optional<std::string> decode_references(std::string_view raw, std::string* out);

// The part after the first ':' (the whole name when it has none).
std::string_view local_name(std::string_view qualified) noexcept;

}  // namespace hub::xml
