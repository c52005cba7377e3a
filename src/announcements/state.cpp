#include "announcements/state.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <system_error>

#include "announcements/replace_file.h"
#include "core/hub_info.h"
#include "platform/platform.h"
#include "text/unicode.h"

namespace hub::announcements {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;

// Reads the state through SAX events, so that duplicate members and wrong types are seen as they come
// and a skipped member may hold anything.
class StateReader final : public nlohmann::json_sax<Json> {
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

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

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

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::optional<State> parse_announcements_state(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF") || !text::is_valid_utf8(text)) return std::nullopt;
  StateReader reader;
  const bool ok = Json::sax_parse(text, &reader, Json::input_format_t::json, /*strict=*/true);
  if (!ok) return std::nullopt;
  return std::move(reader.state);
}

std::string format_announcements_state(const State& state) {
  std::string out = "{\n  \"seen\": ";
  if (state.seen.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    bool first = true;
    for (const std::string& key : state.seen) {
      if (!first) out += ",\n";
      first = false;
      out += "    ";
      append_json_string(out, key);
    }
    out += "\n  ]";
  }
  out += ",\n  \"baseline_done\": ";
  out += state.baseline_done ? "true" : "false";
  out += "\n}";
  return out;
}

std::optional<fs::path> announcements_state_path() {
  const auto base = platform::local_app_data();
  if (!base) return std::nullopt;
  fs::path folder = *base / HUB_FOLDER_NAME;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return std::nullopt;
  return folder / STATE_FILE_NAME;
}

State load_announcements_state() {
  const auto path = announcements_state_path();
  if (!path) return {};
  std::string text;
  try {
    std::ifstream in(*path, std::ios::binary);
    if (!in) return {};
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return {};
  } catch (...) {
    // A read error (the path is a folder, say) is a file that cannot be read.
    return {};
  }
  return parse_announcements_state(text).value_or(State{});
}

void save_announcements_state(const State& state) {
  const auto path = announcements_state_path();
  if (!path) return;
  (void)replace_file_contents(*path, format_announcements_state(state));
}

}  // namespace hub::announcements
