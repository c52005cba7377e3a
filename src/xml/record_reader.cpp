#include "xml/record_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <pugixml.hpp>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/unicode.h"

namespace hub::xml {

void too_many_fields() {
  std::terminate();
}

// ---- Record accessors ----

bool Record::has(std::size_t field) const {
  return field < slots.size() && slots[field].present;
}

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
  // Names are short: a plain loop beats a library search here.
  for (std::size_t i = 0; i < qualified.size(); ++i) {
    if (qualified[i] == ':') return qualified.substr(i + 1);
  }
  return qualified;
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
        if (c >= '0' && c <= '9')
          d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
          d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
          d = c - 'A' + 10;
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
      if (name == "lt")
        c = '<';
      else if (name == "gt")
        c = '>';
      else if (name == "amp")
        c = '&';
      else if (name == "quot")
        c = '"';
      else if (name == "apos")
        c = '\'';
      if (c == 0) return "unknown entity `&" + std::string(name) + ";`";
      if (out) out->push_back(c);
    }
    i = end + 1;
  }
  return std::nullopt;
}

namespace {

constexpr std::size_t NO_RUN = static_cast<std::size_t>(-1);

template <class T>
inline T load(const char* p) noexcept {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Equality of two names, which are mostly short: word compares beat a library call here.
inline bool same(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n > 16) return std::memcmp(x, y, n) == 0;
  if (n >= 8) {
    return load<std::uint64_t>(x) == load<std::uint64_t>(y) &&
           load<std::uint64_t>(x + n - 8) == load<std::uint64_t>(y + n - 8);
  }
  if (n >= 4) {
    return load<std::uint32_t>(x) == load<std::uint32_t>(y) &&
           load<std::uint32_t>(x + n - 4) == load<std::uint32_t>(y + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

// SP, TAB, CR, LF.
constexpr bool is_space(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' && ((std::uint64_t{1} << u) &
                      ((std::uint64_t{1} << ' ') | (1u << '\t') | (1u << '\r') | (1u << '\n'))) != 0;
}

bool is_namespace_declaration(std::string_view name) noexcept {
  return name.size() >= 5 && name[0] == 'x' && name.substr(0, 5) == "xmlns" &&
         (name.size() == 5 || name[5] == ':');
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

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

// ---- C0 control characters (NUL included), which no XML document may hold ----

constexpr bool is_forbidden_control(unsigned char c) noexcept {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

#if defined(__SSE2__)
// 0xFF in each lane that holds a C0 control other than TAB, LF and CR.
inline __m128i forbidden_controls(__m128i v) noexcept {
  const __m128i control = _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(0x1F)), _mm_setzero_si128());
  const __m128i tab_or_cr = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8(0x0D));
  const __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A));
  return _mm_andnot_si128(_mm_or_si128(tab_or_cr, lf), control);
}
#endif

// What a scan stops at besides its `Stops`: a byte test, and under SSE2 the same test over 16 lanes
// (0xFF in each lane that passes).
struct ForbiddenControl {
  static constexpr bool byte(unsigned char c) noexcept { return is_forbidden_control(c); }
#if defined(__SSE2__)
  static __m128i lanes(__m128i v) noexcept {
    return forbidden_controls(v);
  }
#endif
};
struct BelowSpace {
  static constexpr bool byte(unsigned char c) noexcept { return c < 0x20; }
#if defined(__SSE2__)
  static __m128i lanes(__m128i v) noexcept {
    return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  }
#endif
};

// The first byte in [p, end) that is one of `Stops` or that Special stops at; end if none.
template <class Special, char... Stops>
inline const char* scan_for(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = Special::lanes(v);
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Stops)))), ...);
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    const char c = *p;
    if (((c == Stops) || ...) || Special::byte(static_cast<unsigned char>(c))) return p;
  }
  return end;
}

// The first byte in [p, end) that is one of `Stops` or a forbidden control character; end if none.
template <char... Stops>
inline const char* scan_to(const char* p, const char* end) noexcept {
  return scan_for<ForbiddenControl, Stops...>(p, end);
}

// The first byte in [p, end) that is one of `Stops` or below 0x20 (TAB, LF and CR included, for the
// caller to step over): cheaper per byte than scan_to where those are rare.
template <char... Stops>
inline const char* scan_to_or_below_space(const char* p, const char* end) noexcept {
  return scan_for<BelowSpace, Stops...>(p, end);
}

std::size_t find_control(std::string_view s) noexcept {
  const char* end = s.data() + s.size();
  const char* at = scan_to<>(s.data(), end);
  return at == end ? std::string_view::npos : static_cast<std::size_t>(at - s.data());
}

std::string control_error(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == 0) return with_offset("NUL character", text.data() + at, text.data());
  constexpr char HEX[] = "0123456789ABCDEF";
  const char code[] = {'U', '+', '0', '0', HEX[c >> 4], HEX[c & 0xF], '\0'};
  return with_offset(std::string("control character ") + code, text.data() + at, text.data());
}

// ---- Text ----

// The pieces of one text joined: a single piece taken as written stays a view into the document,
// anything else is built in `buf`.
class TextBuilder {
 public:
  explicit TextBuilder(std::string& buf) : buf_(buf) { buf_.clear(); }

  // A piece that points into the document and stays valid.
  void append_raw(std::string_view piece) {
    if (!any_) {
      view_ = piece;
      any_ = true;
      return;
    }
    spill();
    buf_.append(piece);
  }

  // A piece of character data with references in it; the text was checked already.
  void append_decoded(std::string_view raw) {
    spill();
    any_ = true;
    (void)decode_references(raw, &buf_);
  }

  bool any() const noexcept { return any_; }
  std::string_view view() const noexcept { return in_buf_ ? std::string_view(buf_) : view_; }

 private:
  void spill() {
    if (in_buf_) return;
    buf_.assign(view_);
    in_buf_ = true;
  }

  std::string& buf_;
  std::string_view view_;
  bool any_ = false;
  bool in_buf_ = false;
};

inline std::string_view trim_space(std::string_view s) noexcept {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool contains(std::string_view s, char c) noexcept {
  return !s.empty() && std::memchr(s.data(), c, s.size()) != nullptr;
}

// ---- Event sources ----

// What a source reports, in document order. Comments, processing instructions, the declaration and a
// DOCTYPE give no event; the text on either side of one is two Text events.
enum class Event { Start, Text, CData, End, Done };

struct Attr {
  std::string_view name;
  std::string_view local;  // the name's local part
  std::string_view value;
  bool lt = false;   // the value holds '<'
  bool amp = false;  // the value holds '&'
};

// pugixml's name characters: a name starts with a letter, '_', ':' or a byte of 0x80 and above, and
// goes on with those, digits, '-' and '.'. Bits: 1 goes on a name, 2 starts one, 4 is the colon.
constexpr std::array<unsigned char, 256> NAME_CLASS = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    const bool more = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
    t[static_cast<std::size_t>(c)] =
        static_cast<unsigned char>((start ? 2 : 0) | (more ? 1 : 0) | (c == ':' ? 4 : 0));
  }
  return t;
}();

constexpr bool is_name_start(char c) noexcept {
  return (NAME_CLASS[static_cast<unsigned char>(c)] & 2) != 0;
}
constexpr bool is_name_char(char c) noexcept {
  return (NAME_CLASS[static_cast<unsigned char>(c)] & 1) != 0;
}

// The events of pugixml's tree below (and including) one element. Values are pugixml's raw values.
class TreeSource {
 public:
  explicit TreeSource(pugi::xml_node top) : top_(top) {}

  Event next() {
    while (true) {
      pugi::xml_node n;
      if (!started_) {
        started_ = true;
        n = top_;
      } else if (!done_ && node_.type() == pugi::node_element) {
        n = node_.first_child();
        if (!n) {
          done_ = true;
          return Event::End;
        }
      } else if (node_ == top_) {
        return Event::Done;
      } else if (!(n = node_.next_sibling())) {
        node_ = node_.parent();
        done_ = true;
        return Event::End;
      }
      node_ = n;
      done_ = false;
      switch (n.type()) {
        case pugi::node_element:
          name_ = n.name();
          attrs_.clear();
          for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = a.name();
            const std::string_view value = a.value();
            attrs_.push_back(
                Attr{name, xml::local_name(name), value, contains(value, '<'), contains(value, '&')});
          }
          return Event::Start;
        case pugi::node_pcdata:
          value_ = n.value();
          if (skip_blank_ && trim_space(value_).empty()) break;
          value_amp_ = contains(value_, '&');
          return Event::Text;
        case pugi::node_cdata:
          value_ = n.value();
          value_amp_ = false;
          return Event::CData;
        default:
          break;  // nothing else is kept with the reader's parse options
      }
    }
  }

  // While set, character data that is all white space gives no event.
  void skip_blank(bool skip) noexcept { skip_blank_ = skip; }
  std::string_view local_name() const noexcept { return xml::local_name(name_); }
  std::span<const Attr> attributes() const noexcept { return attrs_; }
  std::string_view value() const noexcept { return value_; }
  // A Text value holds '&'.
  bool value_has_reference() const noexcept { return value_amp_; }

 private:
  pugi::xml_node top_;
  pugi::xml_node node_;
  bool started_ = false;
  bool done_ = false;  // node_ is an element whose end was reported
  std::string_view name_;
  std::vector<Attr> attrs_;
  std::string_view value_;
  bool value_amp_ = false;
  bool skip_blank_ = false;
};

// The events of a document read straight from its text, for the syntax this source knows: it gives
// the same events and values as pugixml's raw tree. Everything else makes it fail (and then report
// Done): faults, a C0 control character other than TAB, LF and CR anywhere, and what it leaves to
// pugixml (a DOCTYPE with an internal subset or quotes, deep nesting, many attributes).
class ByteSource {
 public:
  explicit ByteSource(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") p_ += 3;
  }

  Event next() {
    if (failed_) return Event::Done;
    if (empty_end_) {
      empty_end_ = false;
      return Event::End;
    }
    while (true) {
      if (p_ == end_) return depth_ == 0 ? Event::Done : fail();
      if (*p_ != '<') {
        const Event event = text_run();
        if (event == Event::Text && skip_blank_ && value_blank_) continue;
        return event;
      }
      if (end_ - p_ < 2) return fail();
      const char c = p_[1];
      if (is_name_start(c)) return start_tag();
      if (c == '/') return end_tag();
      if (c == '?') {
        // A target name, then anything up to "?>".
        const char* q = p_ + 2;
        if (q == end_ || !is_name_start(*q)) return fail();
        while (q < end_ && is_name_char(*q)) ++q;
        if (!skip_past<'?', '>'>(q)) return fail();
        continue;
      }
      if (c != '!') return fail();
      const std::string_view rest(p_ + 2, static_cast<std::size_t>(end_ - p_ - 2));
      if (rest.substr(0, 2) == "--") {
        if (!skip_past<'-', '-', '>'>(p_ + 4)) return fail();
        continue;
      }
      if (rest.substr(0, 7) == "[CDATA[") {
        const char* begin = p_ + 9;
        if (!skip_past<']', ']', '>'>(begin)) return fail();
        value_ = std::string_view(begin, static_cast<std::size_t>(p_ - 3 - begin));
        value_amp_ = false;
        return Event::CData;
      }
      if (rest.substr(0, 7) == "DOCTYPE" && depth_ == 0) {
        // Only the plain form, which ends at the first '>': no internal subset, no quoted identifiers.
        const char* q = p_ + 9;
        while (true) {
          q = scan_to_or_below_space<'<', '"', '\'', '>'>(q, end_);
          if (q == end_ || !is_space(*q)) break;
          ++q;
        }
        if (q == end_ || *q != '>') return fail();
        p_ = q + 1;
        continue;
      }
      return fail();
    }
  }

  // While set, character data that is all white space gives no event.
  void skip_blank(bool skip) noexcept { skip_blank_ = skip; }
  bool failed() const noexcept { return failed_; }
  std::string_view local_name() const noexcept { return local_; }
  std::span<const Attr> attributes() const noexcept { return std::span(attrs_.data(), attr_count_); }
  std::string_view value() const noexcept { return value_; }
  bool value_has_reference() const noexcept { return value_amp_; }

 private:
  Event fail() noexcept {
    failed_ = true;
    return Event::Done;
  }

  void skip_space(const char*& q) const noexcept {
    while (q < end_ && is_space(*q)) ++q;
  }

  // Moves past the first occurrence of the marker at or after `from`; false when there is none or a
  // control character comes first.
  template <char First, char... Rest>
  bool skip_past(const char* from) noexcept {
    constexpr char rest[] = {Rest...};
    constexpr std::size_t n = sizeof...(Rest);
    const char* q = from;
    while (true) {
      q = scan_to<First>(q, end_);
      if (q == end_ || *q != First) return false;
      if (static_cast<std::size_t>(end_ - q) > n && std::memcmp(q + 1, rest, n) == 0) {
        p_ = q + 1 + n;
        return true;
      }
      ++q;
    }
  }

  // Character data up to the next '<', noting whether it holds '&' and whether it is all white space.
  Event text_run() {
    const char* q = p_;
    bool amp = false;
    bool blank = true;
    while (true) {
      q = scan_text(q, blank);
      if (q == end_ || *q == '<') break;
      if (*q != '&') return fail();
      amp = true;
      blank = false;
      ++q;
    }
    value_ = std::string_view(p_, static_cast<std::size_t>(q - p_));
    value_amp_ = amp;
    value_blank_ = blank;
    p_ = q;
    return Event::Text;
  }

  // The first '<', '&' or forbidden control character at or after q (end_ if none); clears `blank`
  // when a byte before it is not white space.
  const char* scan_text(const char* q, bool& blank) const noexcept {
#if defined(__SSE2__)
    while (end_ - q >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i control = _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(0x1F)), _mm_setzero_si128());
      const __m128i tab_or_cr = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8(0x0D));
      const __m128i allowed = _mm_or_si128(tab_or_cr, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
      const __m128i stop = _mm_or_si128(
          _mm_andnot_si128(allowed, control),
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
      const __m128i space = _mm_or_si128(allowed, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
      const auto stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
      const auto other = ~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xFFFFu;
      if (stops != 0) {
        if ((other & ((stops & (0u - stops)) - 1)) != 0) blank = false;
        return q + std::countr_zero(stops);
      }
      if (other != 0) blank = false;
      q += 16;
    }
#endif
    for (; q < end_; ++q) {
      const char c = *q;
      if (c == '<' || c == '&' || is_forbidden_control(static_cast<unsigned char>(c))) return q;
      if (!is_space(c)) blank = false;
    }
    return end_;
  }

  // A name at q, and its local part (after the first ':').
  std::string_view scan_name(const char*& q, std::string_view& local) const noexcept {
    const char* begin = q;
    unsigned seen = 0;  // the classes of the name's characters
    while (q < end_) {
      const unsigned k = NAME_CLASS[static_cast<unsigned char>(*q)];
      if ((k & 1) == 0) break;
      seen |= k;
      ++q;
    }
    const std::string_view name(begin, static_cast<std::size_t>(q - begin));
    local = (seen & 4) != 0 ? xml::local_name(name) : name;
    return name;
  }

  Event start_tag() {
    const char* q = p_ + 1;
    name_ = scan_name(q, local_);
    attr_count_ = 0;
    if (q < end_ && is_space(*q)) {
      while (true) {
        skip_space(q);
        if (q == end_ || !is_name_start(*q)) break;
        if (!attribute(q)) return fail();
      }
    }
    if (q == end_) return fail();
    if (*q == '>') {
      if (depth_ == names_.size()) return fail();
      names_[depth_++] = name_;
      p_ = q + 1;
      return Event::Start;
    }
    if (*q == '/' && q + 1 < end_ && q[1] == '>') {
      empty_end_ = true;
      p_ = q + 2;
      return Event::Start;
    }
    return fail();
  }

  // name, optional space, '=', optional space, a quoted value; no name straight after the value.
  bool attribute(const char*& q) {
    std::string_view local;
    const std::string_view name = scan_name(q, local);
    skip_space(q);
    if (q == end_ || *q != '=') return false;
    ++q;
    skip_space(q);
    if (q == end_ || (*q != '"' && *q != '\'') || attr_count_ == attrs_.size()) return false;
    const char quote = *q++;
    const char* value_begin = q;
    Attr& a = attrs_[attr_count_];
    a.lt = a.amp = false;
    while (true) {
      q = quote == '"' ? scan_to_or_below_space<'"', '<', '&'>(q, end_)
                       : scan_to_or_below_space<'\'', '<', '&'>(q, end_);
      if (q == end_) return false;
      if (*q == quote) break;
      if (*q == '<') {
        a.lt = true;
      } else if (*q == '&') {
        a.amp = true;
      } else if (!is_space(*q)) {
        return false;
      }
      ++q;
    }
    a.name = name;
    a.local = local;
    a.value = std::string_view(value_begin, static_cast<std::size_t>(q - value_begin));
    ++attr_count_;
    ++q;
    return q == end_ || !is_name_start(*q);
  }

  Event end_tag() {
    const char* q = p_ + 2;
    const char* name_begin = q;
    while (q < end_ && is_name_char(*q)) ++q;
    const std::string_view name(name_begin, static_cast<std::size_t>(q - name_begin));
    if (depth_ == 0 || !same(name, names_[depth_ - 1])) return fail();
    skip_space(q);
    if (q == end_ || *q != '>') return fail();
    --depth_;
    p_ = q + 1;
    return Event::End;
  }

  const char* p_;
  const char* end_;
  bool failed_ = false;
  bool empty_end_ = false;
  std::size_t depth_ = 0;
  std::array<std::string_view, 32> names_;
  std::string_view name_;
  std::string_view local_;
  std::array<Attr, 16> attrs_;
  std::size_t attr_count_ = 0;
  std::string_view value_;
  bool value_amp_ = false;
  bool value_blank_ = false;
  bool skip_blank_ = false;
};

// ---- The walk ----

// One pass over a source's events: every event is checked for what pugixml's raw mode lets through,
// and the elements the forms name are read into the sink on the way. A problem with the records stops
// the reading; the caller then still checks the rest, since a fault in well-formedness anywhere takes
// precedence.
template <class Source>
class Walker {
 public:
  Walker(Source& source, Sink& sink, const ReadOptions& options, const char* base)
      : src_(source), sink_(sink), per_piece_(!options.trim_joined_text), base_(base) {}

  // Reads the element whose Start the source just reported as a record of `form`, through its End.
  // false: stopped, error() says why.
  bool read_record(const Form& form, std::size_t field_in_parent) {
    sink_.begin_record(form, field_in_parent);
    std::uint64_t seen = 0;
    if (!attributes(&form, seen)) return false;

    const std::size_t own_field = form.own_text == Form::NONE ? NO_RUN : form.own_text;
    enum class OwnState { None, Open, Closed } own_state = OwnState::None;
    std::string own_buf;
    TextBuilder own(own_buf);
    std::size_t open_run = NO_RUN;  // the run field of the last element child, if it was one

    while (true) {
      // Character data that is all white space matters only inside own text joined as written.
      src_.skip_blank(per_piece_ || own_field == NO_RUN || own_state != OwnState::Open);
      const Event event = src_.next();
      if (event == Event::End) break;
      if (event == Event::Done) return fail("unexpected end of the document");
      if (event == Event::Start) {
        if (own_state == OwnState::Open) own_state = OwnState::Closed;
        const std::size_t f = find_child(form, src_.local_name());
        if (f == NO_RUN) {
          open_run = NO_RUN;
          if (!check_element()) return false;
          continue;
        }
        const Field& field = form.fields[f];
        const std::uint64_t bit = std::uint64_t{1} << f;
        if (field.kind == FieldKind::Run) {
          if ((seen & bit) != 0 && open_run != f) return record_fail(duplicate_field(field.key));
          seen |= bit;
          open_run = f;
          if (!read_record(*field.form, f)) return false;
          continue;
        }
        open_run = NO_RUN;
        if ((seen & bit) != 0) return record_fail(duplicate_field(field.key));
        seen |= bit;
        if (field.kind == FieldKind::Text) {
          if (!read_text(form, f)) return false;
        } else if (!read_record(*field.form, f)) {
          return false;
        }
        continue;
      }

      const bool cdata = event == Event::CData;
      const std::string_view raw = src_.value();
      const bool references = !cdata && src_.value_has_reference();
      if (references && !check_character_data(raw)) return false;
      if (open_run == NO_RUN && own_field == NO_RUN) continue;  // text this record does not read
      const std::string_view trimmed = trim_space(raw);
      if (open_run != NO_RUN && !trimmed.empty()) {
        std::string shown;
        if (references) {
          (void)decode_references(trimmed, &shown);
        } else {
          shown = trimmed;
        }
        return record_fail(type_error(shown, form.fields[open_run].form->name));
      }
      if (own_field == NO_RUN) continue;
      // Per piece: character data trimmed, CDATA as written. Ends only: as written, and only white
      // space never starts the text.
      const std::string_view piece = per_piece_ && !cdata ? trimmed : raw;
      if (per_piece_ ? piece.empty() : (trimmed.empty() && own_state != OwnState::Open)) continue;
      if (own_state == OwnState::Closed) return record_fail(duplicate_field(form.fields[own_field].key));
      own_state = OwnState::Open;
      if (references) {
        own.append_decoded(piece);
      } else {
        own.append_raw(piece);
      }
    }
    if (own.any()) {
      seen |= std::uint64_t{1} << own_field;
      sink_.text(form, own_field, per_piece_ ? own.view() : trim_space(own.view()));
    }

    if (const std::uint64_t missing = form.required & ~seen; missing != 0) {
      return record_fail("missing field `" + std::string(form.fields[std::countr_zero(missing)].key) + "`");
    }
    sink_.end_record(form);
    return true;
  }

  // Checks the element whose Start the source just reported and everything in it, through its End.
  bool check_element() {
    std::uint64_t unused = 0;
    if (!attributes(nullptr, unused)) return false;
    std::size_t depth = 1;
    src_.skip_blank(true);  // white space holds no reference
    while (depth > 0) {
      switch (src_.next()) {
        case Event::Start:
          if (!attributes(nullptr, unused)) return false;
          ++depth;
          break;
        case Event::Text:
          if (src_.value_has_reference() && !check_character_data(src_.value())) return false;
          break;
        case Event::CData:
          break;
        case Event::End:
          --depth;
          break;
        case Event::Done:
          return fail("unexpected end of the document");
      }
    }
    return true;
  }

  bool record_error() const noexcept { return record_error_; }
  std::string& error() noexcept { return error_; }

 private:
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool record_fail(std::string message) {
    record_error_ = true;
    return fail(std::move(message));
  }

  static std::size_t find_child(const Form& form, std::string_view name) noexcept {
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
      const Field& f = form.fields[i];
      if (f.kind != FieldKind::Attribute && f.kind != FieldKind::OwnText && same(f.key, name)) return i;
    }
    return NO_RUN;
  }

  static std::size_t find_attribute(const Form& form, std::string_view name) noexcept {
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
      const Field& f = form.fields[i];
      if (f.kind == FieldKind::Attribute && f.key.size() == name.size() + 1 && same(f.key.substr(1), name))
        return i;
    }
    return NO_RUN;
  }

  // References in character data resolve.
  bool check_character_data(std::string_view value) {
    if (auto err = decode_references(value, nullptr))
      return fail(with_offset(std::move(*err), value.data(), base_));
    return true;
  }

  // Checks every attribute of the current element (no '<' in a value, references resolve, no name
  // twice) and, with a form, hands the ones it names to the sink, marking them in `seen`.
  bool attributes(const Form* form, std::uint64_t& seen) {
    const std::span<const Attr> attrs = src_.attributes();
    for (const Attr& a : attrs) {
      std::string_view value = a.value;
      if (a.lt) {
        return fail(
            with_offset("'<' in the value of attribute `" + std::string(a.name) + "`", value.data(), base_));
      }
      if (a.amp) {
        attr_buf_.clear();
        if (auto err = decode_references(value, &attr_buf_))
          return fail(with_offset(std::move(*err), value.data(), base_));
        value = attr_buf_;
      }
      if (form == nullptr) continue;
      const std::size_t f = find_attribute(*form, a.local);
      if (f == NO_RUN || is_namespace_declaration(a.name)) continue;
      const std::uint64_t bit = std::uint64_t{1} << f;
      if ((seen & bit) != 0) return record_fail(duplicate_field(form->fields[f].key));
      seen |= bit;
      sink_.text(*form, f, value);
    }
    return unique_names(attrs);
  }

  // The same name twice is an error; of several such names the one first in byte order is shown.
  bool unique_names(std::span<const Attr> attrs) {
    if (attrs.size() < 2) return true;
    if (attrs.size() == 2) {
      if (!same(attrs[0].name, attrs[1].name)) return true;
      return fail("duplicate attribute `" + std::string(attrs[0].name) + "`");
    }
    const std::string_view* dup = nullptr;
    if (attrs.size() <= 16) {
      for (std::size_t i = 0; i < attrs.size(); ++i) {
        for (std::size_t j = i + 1; j < attrs.size(); ++j) {
          if (same(attrs[i].name, attrs[j].name) && (dup == nullptr || attrs[i].name < *dup))
            dup = &attrs[i].name;
        }
      }
      if (dup == nullptr) return true;
      return fail("duplicate attribute `" + std::string(*dup) + "`");
    }
    std::vector<std::string_view> names;
    names.reserve(attrs.size());
    for (const Attr& a : attrs) names.push_back(a.name);
    std::sort(names.begin(), names.end());
    const auto found = std::adjacent_find(names.begin(), names.end());
    if (found == names.end()) return true;
    return fail("duplicate attribute `" + std::string(*found) + "`");
  }

  // The text of a Text field's element (whose Start the source just reported): its character data and
  // CDATA joined; child elements are skipped (and checked).
  bool read_text(const Form& form, std::size_t field) {
    std::uint64_t unused = 0;
    if (!attributes(nullptr, unused)) return false;
    TextBuilder text(text_buf_);
    while (true) {
      src_.skip_blank(per_piece_);  // joined as written, white space between pieces counts
      const Event event = src_.next();
      if (event == Event::End) break;
      if (event == Event::Done) return fail("unexpected end of the document");
      if (event == Event::Start) {
        if (!check_element()) return false;
      } else if (event == Event::CData) {
        text.append_raw(src_.value());
      } else {
        const std::string_view raw = src_.value();
        const std::string_view piece = per_piece_ ? trim_space(raw) : raw;
        if (piece.empty()) continue;
        if (src_.value_has_reference()) {
          if (!check_character_data(raw)) return false;
          text.append_decoded(piece);
        } else {
          text.append_raw(piece);
        }
      }
    }
    sink_.text(form, field, per_piece_ ? text.view() : trim_space(text.view()));
    return true;
  }

  Source& src_;
  Sink& sink_;
  const bool per_piece_;
  const char* base_;
  std::string text_buf_;
  std::string attr_buf_;
  std::string error_;
  bool record_error_ = false;
};

// Builds generic Records.
class RecordSink final : public Sink {
 public:
  void begin_record(const Form& form, std::size_t field) override {
    Record* rec = &root;
    if (!path_.empty()) {
      Slot& slot = path_.back()->slots[field];
      slot.present = true;
      rec = &slot.records.emplace_back();
    }
    rec->slots.resize(form.fields.size());
    path_.push_back(rec);
  }
  void text(const Form&, std::size_t field, std::string_view value) override {
    Slot& slot = path_.back()->slots[field];
    slot.present = true;
    slot.text.assign(value);
  }
  void end_record(const Form&) override { path_.pop_back(); }
  void restart() override {
    root = Record{};
    path_.clear();
  }

  Record root;

 private:
  std::vector<Record*> path_;
};

// The pass straight over the text. true: the document is well-formed, its records complete and in the
// sink. false: something the pass does not accept; what was handed to the sink is to be dropped.
bool read_from_text(std::string_view text, const Form& root, Sink& sink, const ReadOptions& options) {
  ByteSource source(text);
  Walker<ByteSource> walker(source, sink, options, text.data());
  bool have_root = false;
  while (true) {
    source.skip_blank(true);
    const Event event = source.next();
    if (event == Event::Done) break;
    if (event == Event::Start) {
      if (have_root || !walker.read_record(root, Sink::NO_FIELD)) return false;
      have_root = true;
    } else if (event == Event::End || !trim_space(source.value()).empty()) {
      return false;
    }
  }
  return have_root && !source.failed();
}

// The reading from pugixml's tree, which decides every outcome the pass over the text leaves open.
std::optional<std::string> read_from_tree(std::string_view text, const Form& root, Sink& sink,
                                          const ReadOptions& options) {
  // Parsed in place over our own copy, so that node values point into `buffer` and errors can give
  // byte offsets. Raw mode: values exactly as written; entities and the gaps in well-formedness that
  // pugixml lets through are handled here.
  std::string buffer(text);
  pugi::xml_document doc;
  const unsigned flags = pugi::parse_cdata | pugi::parse_ws_pcdata | pugi::parse_fragment;
  // The string's terminating NUL is handed over too: pugixml overwrites the last byte of a buffer that
  // is not NUL-terminated, which would cut text that ends the document.
  const pugi::xml_parse_result parsed =
      doc.load_buffer_inplace(buffer.data(), buffer.size() + 1, flags, pugi::encoding_utf8);
  const char* base = buffer.data();
  if (!parsed) {
    return with_offset(std::string("malformed XML: ") + parsed.description(), base + parsed.offset, base);
  }

  // The top level: exactly one element, nothing but whitespace outside it. Text before any element is
  // the root form's type error.
  pugi::xml_node top;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) {
      if (top) return std::string("more than one document element");
      top = n;
    } else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      const std::string_view t = trim_space(n.value());
      if (t.empty()) continue;
      if (top) return std::string("text after the document element");
      std::string shown;
      if (n.type() == pugi::node_cdata) {
        shown = std::string(t);
      } else if (auto err = decode_references(t, &shown)) {
        return with_offset(std::move(*err), t.data(), base);
      }
      return type_error(shown, root.name);
    }
  }
  if (!top) return std::string("no document element");

  TreeSource source(top);
  Walker<TreeSource> walker(source, sink, options, base);
  source.next();  // the Start of `top`
  if (walker.read_record(root, Sink::NO_FIELD)) return std::nullopt;
  if (walker.record_error()) {
    TreeSource rest(top);
    Walker<TreeSource> checker(rest, sink, options, base);
    rest.next();
    if (!checker.check_element()) return std::move(checker.error());
  }
  return std::move(walker.error());
}

}  // namespace

std::optional<std::string> read_document(std::string_view text, const Form& root, Sink& sink,
                                         const ReadOptions& options) {
  if (options.pass_over_text) {
    if (read_from_text(text, root, sink, options)) return std::nullopt;
    sink.restart();
  }
  // No C0 control character is allowed anywhere; NUL would also end the document for pugixml.
  if (const auto at = find_control(text); at != std::string_view::npos) return control_error(text, at);
  return read_from_tree(text, root, sink, options);
}

Result<Record> read_document(std::string_view text, const Form& root, const ReadOptions& options) {
  RecordSink sink;
  if (auto err = read_document(text, root, sink, options)) return make_error(std::move(*err));
  return std::move(sink.root);
}

}  // namespace hub::xml
