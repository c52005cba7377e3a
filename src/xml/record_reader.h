#pragma once
// The record layer over pugixml: reads an XML document into records described by field tables.
//
// pugixml tokenises in raw mode (values exactly as written, no entity handling); this layer applies the
// reading rules shared by the Hub's XML readers:
// - names match by local name (the part after the first ':'), exactly and case-sensitively; xmlns and
//   xmlns:* attributes never match a field;
// - unknown elements and attributes are skipped with everything in them; comments, processing
//   instructions, the declaration and a DOCTYPE are skipped everywhere;
// - element text is its character data and CDATA sections joined, CDATA taken literally; how white
//   space is trimmed is a ReadOptions choice;
// - the five predefined entities and numeric character references are resolved, anything else fails;
//   so do C0 control characters other than TAB, LF and CR, raw or as references;
// - a field occurs once per record; run lists must be consecutive elements; required fields must be
//   present.
// The document is read in one pass that checks as it reads, straight from the text. Whatever that pass
// does not accept (every fault, and syntax it leaves to pugixml) is read again from pugixml's tree,
// which decides the outcome: a document that is not well-formed fails with its first such fault,
// otherwise the first problem with the records, in document order, is the error.

#include <cstddef>
#include <cstdint>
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

// A form has at most this many fields.
inline constexpr std::size_t MAX_FIELDS = 64;

[[noreturn]] void too_many_fields();  // not constexpr: a form beyond MAX_FIELDS does not compile

// A record's shape. `name` is how errors name the record's expected form, e.g. "struct AppNode".
struct Form {
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  constexpr Form(std::string_view form_name, std::span<const Field> form_fields)
      : name(form_name), fields(form_fields) {
    if (fields.size() > MAX_FIELDS) too_many_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].kind == FieldKind::OwnText && own_text == NONE) own_text = i;
      if (fields[i].required) required |= std::uint64_t{1} << i;
    }
  }

  std::string_view name;
  std::span<const Field> fields;
  std::size_t own_text = NONE;  // the first OwnText field
  std::uint64_t required = 0;   // a bit per required field
};

struct ReadOptions {
  // false: each piece of character data (text between two tags, comments and CDATA sections counting as
  // tags) is trimmed of SP, TAB, CR and LF at both ends before the pieces are joined; CDATA is kept as
  // written. true: the pieces, CDATA included, are joined as written and only the two ends of the
  // joined text are trimmed. Own text that is only white space never starts a record's own text, so
  // white space after a child element is no second piece in either mode.
  bool trim_joined_text = false;
  // false: read from pugixml's tree alone, without the pass straight over the text. The outcome is the
  // same either way (tests compare the two); only the time differs.
  bool pass_over_text = true;
};

// Receives what the reader reads, in document order. A view handed over is valid only during the call.
// When the read fails the sink may have received part of the document; the caller drops it.
class Sink {
 public:
  // The root element, or an element read for Record or Run field `field` of the current record, begins
  // a record of `form`. For the root, `field` is NO_FIELD.
  virtual void begin_record(const Form& form, std::size_t field) = 0;
  // The text of an Attribute, Text or OwnText field of the current record (whose form is `form`).
  virtual void text(const Form& form, std::size_t field, std::string_view value) = 0;
  // The current record is complete: every required field was present.
  virtual void end_record(const Form& form) = 0;
  // The reading starts over from the document's beginning: forget everything received so far.
  virtual void restart() = 0;

  static constexpr std::size_t NO_FIELD = static_cast<std::size_t>(-1);

 protected:
  ~Sink() = default;
};

// Reads a whole document: exactly one root element (its name is not looked at) read with `root`, its
// records handed to `sink`. Returns the reader's message on failure, e.g. "missing field `@id`",
// "duplicate field `app`", "invalid type: string \"junk\", expected struct AppNode".
std::optional<std::string> read_document(std::string_view text, const Form& root, Sink& sink,
                                         const ReadOptions& options = {});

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

// read_document into generic Records.
Result<Record> read_document(std::string_view text, const Form& root, const ReadOptions& options = {});

// Resolves the predefined entities and numeric character references in raw text, appending the result
// to *out. Returns the error text for an unknown entity, a malformed reference or a reference to a
// character XML does not allow. With out == nullptr the text is only checked.
std::optional<std::string> decode_references(std::string_view raw, std::string* out);

// The part after the first ':' (the whole name when it has none).
std::string_view local_name(std::string_view qualified) noexcept;

}  // namespace hub::xml
