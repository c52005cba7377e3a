// The announcements state file on arbitrary bytes: no crash; an accepted state written out in the file's
// layout reads back as the same state, and its text is written the same way again. And against
// nlohmann-json's SAX parser, fed as strictly: whatever it accepts is read the same; what it refuses is
// refused too, unless only for what a skipped member may hold (a number past the range of a double, a
// lone surrogate escape).
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "announcements/state.h"
#include "check.h"
#include "text/unicode.h"

namespace {

using hub::announcements::State;
using Json = nlohmann::json;

// The state as nlohmann-json's events give it: the same rules, with every problem a refusal.
class Oracle final : public nlohmann::json_sax<Json> {
 public:
  State state;

  bool null() override { return scalar(Kind::Other); }
  bool boolean(bool value) override {
    if (!scalar(Kind::Boolean)) return false;
    if (depth_ == 1 && target_ == Target::Baseline) state.baseline_done = value;
    return true;
  }
  bool number_integer(number_integer_t) override { return scalar(Kind::Other); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Kind::Other); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other); }
  bool string(string_t& value) override {
    if (!scalar(Kind::String)) return false;
    if (in_seen_ && depth_ == 2) state.seen.insert(std::move(value));
    return true;
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (depth_ != 1) return true;  // inside a skipped member
    if (!keys_.insert(name).second) return false;
    target_ = name == "seen" ? Target::Seen : name == "baseline_done" ? Target::Baseline : Target::Skip;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

  // Why the parser gave up, when it did.
  std::string error;

 private:
  enum class Kind { Boolean, String, Other };
  enum class Target { Seen, Baseline, Skip };

  // Which field the next value at depth 1 fills: by member name, or by position in the array form.
  bool next_target() {
    if (!top_is_array_) return true;
    switch (index_++) {
      case 0:
        target_ = Target::Seen;
        return true;
      case 1:
        target_ = Target::Baseline;
        return true;
      default:
        return false;
    }
  }

  bool scalar(Kind kind) {
    if (depth_ == 0) return false;  // the file must hold an object or an array
    if (depth_ == 1) {
      if (!next_target()) return false;
      if (target_ == Target::Seen) return false;
      if (target_ == Target::Baseline) return kind == Kind::Boolean;
      return true;
    }
    if (in_seen_ && depth_ == 2) return kind == Kind::String;
    return true;
  }

  bool open(bool array) {
    if (depth_ == 0) {
      top_is_array_ = array;
    } else if (depth_ == 1) {
      if (!next_target()) return false;
      if (target_ == Target::Seen) {
        if (!array) return false;
        in_seen_ = true;
      } else if (target_ == Target::Baseline) {
        return false;
      }
    } else if (in_seen_ && depth_ == 2) {
      return false;
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 1) in_seen_ = false;
    return true;
  }

  std::size_t depth_ = 0;
  bool top_is_array_ = false;
  std::size_t index_ = 0;
  Target target_ = Target::Skip;
  bool in_seen_ = false;
  std::set<std::string> keys_;
};

// Why nlohmann-json refuses what the state reader may accept: only a skipped member's content can be.
bool refused_for_skipped_content(const std::string& error) {
  return error.find("number overflow") != std::string::npos || error.find("surrogate") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto state = hub::announcements::parse_announcements_state(text);

  // nlohmann-json ends its input at a NUL byte; the state reader refuses one outside a string.
  if (text.find('\0') == std::string_view::npos && !text.starts_with("\xEF\xBB\xBF") &&
      hub::text::is_valid_utf8(text)) {
    Oracle oracle;
    const bool accepted = Json::sax_parse(text, &oracle, Json::input_format_t::json, /*strict=*/true);
    if (accepted) {
      HUB_FUZZ_CHECK(state.has_value() && *state == oracle.state);
    } else if (state) {
      HUB_FUZZ_CHECK(refused_for_skipped_content(oracle.error));
    }
  }

  if (!state) return 0;
  const std::string written = hub::announcements::format_announcements_state(*state);
  const auto again = hub::announcements::parse_announcements_state(written);
  HUB_FUZZ_CHECK(again.has_value() && *again == *state);
  HUB_FUZZ_CHECK(hub::announcements::format_announcements_state(*again) == written);
  return 0;
}
