#include "announcements/state.h"

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

#include "announcements/replace_file.h"
#include "core/hub_info.h"
#include "platform/platform.h"
#include "platform/regular_file.h"
#include "text/unicode.h"

namespace hub::announcements {

namespace fs = std::filesystem;

namespace {

// Reads the state file's text. By hand rather than with nlohmann-json, whose parser refuses the whole
// document for a number past the range of a double or a lone surrogate escape, even inside a member
// that the state skips. Everything else follows JSON's grammar (RFC 8259) strictly. Skipped
// values are walked with their nesting kept on the heap, so any depth is fine.
class StateText {
 public:
  explicit StateText(std::string_view text) : s_(text) {}

  std::optional<State> read() {
    State state;
    skip_ws();
    if (eat('{')) {
      if (!members(state)) return std::nullopt;
    } else if (eat('[')) {
      if (!elements(state)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    skip_ws();
    if (i_ != s_.size()) return std::nullopt;
    return state;
  }

 private:
  // How a string's text is kept.
  enum class Text {
    Skip,    // not kept; only its grammar is checked
    Key,     // a member name: a lone surrogate is kept as its three-byte form, which no valid text has
    Strict,  // a key of `seen`: must be valid Unicode
  };

  // After "{": the members up to and including "}".
  bool members(State& state) {
    skip_ws();
    if (eat('}')) return true;
    std::set<std::string> names;
    for (;;) {
      std::string name;
      skip_ws();
      if (!string(Text::Key, &name) || !names.insert(name).second) return false;
      skip_ws();
      if (!eat(':')) return false;
      skip_ws();
      if (name == "seen") {
        if (!seen(state.seen)) return false;
      } else if (name == "baseline_done") {
        if (!boolean(state.baseline_done)) return false;
      } else if (!skip_value()) {
        return false;
      }
      skip_ws();
      if (eat('}')) return true;
      if (!eat(',')) return false;
    }
  }

  // After "[": `seen`, then `baseline_done`, each optional from the end, then "]".
  bool elements(State& state) {
    skip_ws();
    if (eat(']')) return true;
    if (!seen(state.seen)) return false;
    skip_ws();
    if (eat(',')) {
      skip_ws();
      if (!boolean(state.baseline_done)) return false;
      skip_ws();
    }
    return eat(']');
  }

  bool seen(std::set<std::string>& keys) {
    if (!eat('[')) return false;
    skip_ws();
    if (eat(']')) return true;
    for (;;) {
      std::string key;
      skip_ws();
      if (!string(Text::Strict, &key)) return false;
      keys.insert(std::move(key));
      skip_ws();
      if (eat(']')) return true;
      if (!eat(',')) return false;
    }
  }

  bool boolean(bool& value) {
    if (literal("true")) {
      value = true;
      return true;
    }
    if (literal("false")) {
      value = false;
      return true;
    }
    return false;
  }

  // Any JSON value, its containers tracked on a stack instead of by recursion.
  bool skip_value() {
    std::vector<char> open;  // '{' or '[' for each container entered
    for (;;) {
      // A value starts here.
      skip_ws();
      bool done = true;
      if (eat('{')) {
        skip_ws();
        if (!eat('}')) {
          open.push_back('{');
          if (!member_name()) return false;
          done = false;
        }
      } else if (eat('[')) {
        skip_ws();
        if (!eat(']')) {
          open.push_back('[');
          done = false;
        }
      } else if (!scalar()) {
        return false;
      }
      if (!done) continue;
      // The value ended: close what it ended, until another value is due.
      for (;;) {
        if (open.empty()) return true;
        skip_ws();
        if (eat(',')) {
          if (open.back() == '{' && !member_name()) return false;
          break;
        }
        if (!eat(open.back() == '{' ? '}' : ']')) return false;
        open.pop_back();
      }
    }
  }

  // A member name of a skipped object and its colon.
  bool member_name() {
    skip_ws();
    if (!string(Text::Skip, nullptr)) return false;
    skip_ws();
    return eat(':');
  }

  bool scalar() {
    if (i_ < s_.size() && s_[i_] == '"') return string(Text::Skip, nullptr);
    return literal("true") || literal("false") || literal("null") || number();
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, of any magnitude. After a leading "0" no
  // digit is read: one that follows ends the number, and the caller refuses it as it refuses any other
  // unexpected character.
  bool number() {
    eat('-');
    if (!eat('0') && !digits()) return false;
    if (eat('.') && !digits()) return false;
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    return true;
  }

  // One or more decimal digits.
  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  bool string(Text kind, std::string* out) {
    if (!eat('"')) return false;
    for (;;) {
      if (i_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        if (out != nullptr) out->push_back(static_cast<char>(c));
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      char plain = 0;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          plain = e;
          break;
        case 'b':
          plain = '\b';
          break;
        case 'f':
          plain = '\f';
          break;
        case 'n':
          plain = '\n';
          break;
        case 'r':
          plain = '\r';
          break;
        case 't':
          plain = '\t';
          break;
        case 'u': {
          std::uint32_t unit = 0;
          if (!hex4(unit)) return false;
          if (!unicode_escape(kind, unit, out)) return false;
          continue;
        }
        default:
          return false;
      }
      if (out != nullptr) out->push_back(plain);
    }
  }

  // The code unit of one \uXXXX escape (already read), with its low surrogate when it is a high one.
  bool unicode_escape(Text kind, std::uint32_t unit, std::string* out) {
    char32_t code = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && s_.substr(i_, 2) == "\\u") {
      const std::size_t at = i_;
      i_ += 2;
      std::uint32_t low = 0;
      if (!hex4(low)) return false;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      } else {
        i_ = at;  // the next escape stands on its own
      }
    }
    const bool lone = code >= 0xD800 && code <= 0xDFFF;
    if (lone && kind == Text::Strict) return false;
    if (out == nullptr) return true;
    if (lone) {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      text::append_utf8(*out, code);
    }
    return true;
  }

  bool hex4(std::uint32_t& value) {
    if (s_.size() - i_ < 4) return false;
    value = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[i_++];
      value <<= 4;
      if (h >= '0' && h <= '9') {
        value |= static_cast<std::uint32_t>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        value |= static_cast<std::uint32_t>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        value |= static_cast<std::uint32_t>(h - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  std::string_view s_;
  std::size_t i_ = 0;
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
  return StateText(text).read();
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
  // Only a regular file is read: a FIFO would block the check, a device could feed it without end.
  const std::optional<std::string> text = platform::read_regular_file(*path, STATE_MAX_BYTES);
  if (!text) return {};
  return parse_announcements_state(*text).value_or(State{});
}

bool is_replacement_temporary(std::string_view name, std::string_view file_name) {
  const std::size_t head = 1 + file_name.size() + 1;
  if (name.size() != head + REPLACEMENT_RANDOM_CHARS + REPLACEMENT_SUFFIX.size() || name.front() != '.' ||
      name.substr(1, file_name.size()) != file_name || name[head - 1] != '.' ||
      name.substr(head + REPLACEMENT_RANDOM_CHARS) != REPLACEMENT_SUFFIX)
    return false;
  for (const char c : name.substr(head, REPLACEMENT_RANDOM_CHARS))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

bool is_state_temporary(std::string_view file_name) {
  return is_replacement_temporary(file_name, STATE_FILE_NAME);
}

void save_announcements_state(const State& state) {
  const auto path = announcements_state_path();
  if (!path) return;
  (void)replace_file_contents(*path, format_announcements_state(state));
}

}  // namespace hub::announcements
