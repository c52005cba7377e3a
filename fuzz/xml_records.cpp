// The XML record layer on its own, over a form of every field kind nested three deep. No crash, and:
// - every call the sink gets fits the form: a record begins for the root or for a Record/Run field of
//   the record around it, a text arrives for an Attribute, Text or OwnText field of the current record,
//   no field but a Run comes twice in one record, a record ends with its required fields present;
// - every text handed over is no longer than the document, holds no C0 control other than TAB, LF and
//   CR, and is UTF-8 when the document is; in a document without references it is made of the
//   document's own bytes in their order;
// - the pass over the text and the tree alone give the same outcome (the same calls, or the same error),
//   in both ways of trimming text, and the generic Record reading agrees with the calls;
// - decode_references checks and decodes alike and never grows the text; local_name is the part after
//   the first ':'.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "text/unicode.h"
#include "xml/record_reader.h"

namespace {

using hub::xml::Field;
using hub::xml::FieldKind;
using hub::xml::Form;

constexpr Field LINK_FIELDS[] = {
    {"@url", FieldKind::Attribute, true}, {"@platform", FieldKind::Attribute},
    {"@version", FieldKind::Attribute},   {"@edSignature", FieldKind::Attribute},
    {"$text", FieldKind::OwnText},
};
constexpr Form LINK_FORM{"struct Link", LINK_FIELDS};

constexpr Field ITEM_FIELDS[] = {
    {"title", FieldKind::Text},
    {"version", FieldKind::Text},
    {"releaseNotesLink", FieldKind::Text},
    {"enclosure", FieldKind::Record, true, &LINK_FORM},
    {"$text", FieldKind::OwnText},
};
constexpr Form ITEM_FORM{"struct Item", ITEM_FIELDS};

constexpr Field CHANNEL_FIELDS[] = {
    {"title", FieldKind::Text},
    {"item", FieldKind::Run, false, &ITEM_FORM},
};
constexpr Form CHANNEL_FORM{"struct Channel", CHANNEL_FIELDS};

constexpr Field APP_FIELDS[] = {
    {"@id", FieldKind::Attribute, true},
    {"@name", FieldKind::Attribute},
    {"icon", FieldKind::Record, false, &LINK_FORM},
    {"feed", FieldKind::Run, false, &LINK_FORM},
    {"download", FieldKind::Run, false, &LINK_FORM},
    {"homepage", FieldKind::Text},
    {"description", FieldKind::Text, true},
};
constexpr Form APP_FORM{"struct AppNode", APP_FIELDS};

constexpr Field ROOT_FIELDS[] = {
    {"@version", FieldKind::Attribute},
    {"@sparkle", FieldKind::Attribute},
    {"note", FieldKind::Text},
    {"channel", FieldKind::Record, false, &CHANNEL_FORM},
    {"app", FieldKind::Run, false, &APP_FORM},
    {"$text", FieldKind::OwnText},
};
constexpr Form ROOT_FORM{"struct Root", ROOT_FIELDS};

bool has_forbidden_control(std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') return true;
  }
  return false;
}

// Whether the bytes of `part` occur in `whole` in the same order.
bool is_subsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (char c : part) {
    at = whole.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

// Checks each call against the form and keeps them, as text, for comparing readings.
class Recorder final : public hub::xml::Sink {
 public:
  Recorder(std::string_view input, bool utf8_in)
      : input_(input), utf8_in_(utf8_in), no_references_(input.find('&') == std::string_view::npos) {}

  void begin_record(const Form& form, std::size_t field) override {
    if (open_.empty()) {
      HUB_FUZZ_CHECK(field == NO_FIELD && &form == &ROOT_FORM && !root_done_);
    } else {
      Open& parent = open_.back();
      HUB_FUZZ_CHECK(field < parent.form->fields.size());
      const Field& f = parent.form->fields[field];
      HUB_FUZZ_CHECK(f.kind == FieldKind::Record || f.kind == FieldKind::Run);
      HUB_FUZZ_CHECK(f.form == &form);
      const std::uint64_t bit = std::uint64_t{1} << field;
      if (f.kind == FieldKind::Record) HUB_FUZZ_CHECK((parent.seen & bit) == 0);
      parent.seen |= bit;
    }
    open_.push_back(Open{&form, 0});
    log_ += "<" + std::string(form.name) + " " + std::to_string(field) + ">";
  }

  void text(const Form& form, std::size_t field, std::string_view value) override {
    HUB_FUZZ_CHECK(!open_.empty() && open_.back().form == &form);
    HUB_FUZZ_CHECK(field < form.fields.size());
    const FieldKind kind = form.fields[field].kind;
    HUB_FUZZ_CHECK(kind == FieldKind::Attribute || kind == FieldKind::Text || kind == FieldKind::OwnText);
    const std::uint64_t bit = std::uint64_t{1} << field;
    HUB_FUZZ_CHECK((open_.back().seen & bit) == 0);
    open_.back().seen |= bit;
    HUB_FUZZ_CHECK(value.size() <= input_.size());
    // Without references a text is pieces of the document joined in document order.
    if (no_references_) HUB_FUZZ_CHECK(is_subsequence(value, input_));
    HUB_FUZZ_CHECK(!has_forbidden_control(value));
    if (utf8_in_) HUB_FUZZ_CHECK(hub::text::is_valid_utf8(value));
    log_ += std::to_string(field) + "=" + std::to_string(value.size()) + ":" + std::string(value) + ";";
  }

  void end_record(const Form& form) override {
    HUB_FUZZ_CHECK(!open_.empty() && open_.back().form == &form);
    HUB_FUZZ_CHECK((open_.back().seen & form.required) == form.required);
    open_.pop_back();
    if (open_.empty()) root_done_ = true;
    log_ += "</>";
  }

  void restart() override {
    open_.clear();
    root_done_ = false;
    log_.clear();
  }

  bool complete() const { return open_.empty() && root_done_; }
  const std::string& log() const { return log_; }

 private:
  struct Open {
    const Form* form;
    std::uint64_t seen;
  };
  std::string_view input_;
  bool utf8_in_;
  bool no_references_;
  std::vector<Open> open_;
  bool root_done_ = false;
  std::string log_;
};

// A generic Record written the way Recorder writes its calls.
void describe(const Form& form, std::size_t field, hub::xml::Record& rec, std::string& out) {
  out += "<" + std::string(form.name) + " " + std::to_string(field) + ">";
  HUB_FUZZ_CHECK(rec.slots.size() == form.fields.size());
  // Attributes arrive first, then the children and own text in document order: the generic record
  // keeps no order between fields, so only the set of values is compared (see below).
  for (std::size_t i = 0; i < form.fields.size(); ++i) {
    const Field& f = form.fields[i];
    if (f.kind == FieldKind::Record || f.kind == FieldKind::Run) {
      for (hub::xml::Record& child : rec.take_records(i)) describe(*f.form, i, child, out);
    } else if (auto t = rec.take_text(i)) {
      out += std::to_string(i) + "=" + std::to_string(t->size()) + ":" + *t + ";";
    }
  }
  out += "</>";
}

struct Outcome {
  bool ok;
  std::string text;  // the calls on success, the error otherwise
};

Outcome read(std::string_view text, bool trim_joined, bool pass_over_text, bool utf8_in) {
  Recorder rec(text, utf8_in);
  hub::xml::ReadOptions options;
  options.trim_joined_text = trim_joined;
  options.pass_over_text = pass_over_text;
  if (auto err = hub::xml::read_document(text, ROOT_FORM, rec, options)) {
    HUB_FUZZ_CHECK(!err->empty());
    return {false, *err};
  }
  HUB_FUZZ_CHECK(rec.complete());
  return {true, rec.log()};
}

// The calls of a log, each record's own fields sorted by field number (Record and Run children keep
// their order), so that a log compares with a generic Record.
std::string canonical_log(std::string_view log);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8_in = hub::text::is_valid_utf8(text);

  for (bool trim_joined : {false, true}) {
    const Outcome fast = read(text, trim_joined, true, utf8_in);
    const Outcome tree = read(text, trim_joined, false, utf8_in);
    HUB_FUZZ_CHECK(fast.ok == tree.ok);
    HUB_FUZZ_CHECK(fast.text == tree.text);

    hub::xml::ReadOptions options;
    options.trim_joined_text = trim_joined;
    auto generic = hub::xml::read_document(text, ROOT_FORM, options);
    HUB_FUZZ_CHECK(generic.ok() == fast.ok);
    if (!generic.ok()) {
      HUB_FUZZ_CHECK(generic.error() == fast.text);
      continue;
    }
    std::string described;
    describe(ROOT_FORM, hub::xml::Sink::NO_FIELD, generic.value(), described);
    HUB_FUZZ_CHECK(described == canonical_log(fast.text));
  }

  std::string decoded;
  const auto err = hub::xml::decode_references(text, &decoded);
  HUB_FUZZ_CHECK(err.has_value() == hub::xml::decode_references(text, nullptr).has_value());
  if (!err) {
    HUB_FUZZ_CHECK(decoded.size() <= text.size());
    if (utf8_in) HUB_FUZZ_CHECK(hub::text::is_valid_utf8(decoded));
    if (text.find('&') == std::string_view::npos) HUB_FUZZ_CHECK(decoded == text);
  }

  const std::string_view local = hub::xml::local_name(text);
  const auto colon = text.find(':');
  HUB_FUZZ_CHECK(local == (colon == std::string_view::npos ? text : text.substr(colon + 1)));
  return 0;
}

namespace {

// Parses one record of a log from `at`: "<name field>" items "</>". Items are "n=len:value;" or records.
std::string canonical_record(std::string_view log, std::size_t& at) {
  const std::size_t close = log.find('>', at);
  HUB_FUZZ_CHECK(log[at] == '<' && close != std::string_view::npos);
  std::string head(log.substr(at, close + 1 - at));
  at = close + 1;
  // Items per field number, in arrival order within a field.
  std::vector<std::pair<std::size_t, std::string>> items;
  while (log.substr(at, 3) != "</>") {
    if (log[at] == '<') {
      const std::size_t gt = log.find('>', at);
      const std::size_t sp = log.rfind(' ', gt);
      const std::size_t field = std::stoul(std::string(log.substr(sp + 1, gt - sp - 1)));
      items.emplace_back(field, canonical_record(log, at));
    } else {
      const std::size_t eq = log.find('=', at);
      const std::size_t colon = log.find(':', eq);
      const std::size_t field = std::stoul(std::string(log.substr(at, eq - at)));
      const std::size_t len = std::stoul(std::string(log.substr(eq + 1, colon - eq - 1)));
      const std::size_t end = colon + 1 + len + 1;
      items.emplace_back(field, std::string(log.substr(at, end - at)));
      at = end;
    }
  }
  at += 3;
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [field, item] : items) head += item;
  return head + "</>";
}

std::string canonical_log(std::string_view log) {
  std::size_t at = 0;
  std::string out = canonical_record(log, at);
  HUB_FUZZ_CHECK(at == log.size());
  return out;
}

}  // namespace
