/*
 * Parses RFC 2822 and RFC 3339 date-times into Unix seconds, and maps instants to calendar dates
 * in the local zone. Both parsers walk the text with a Cursor, collect the fields into a DateTime,
 * and pass it to to_instant, which checks the ranges and subtracts the zone offset.
 * pub_date_instant tries RFC 2822, then RFC 3339, then RFC 2822 again on the part after the first
 * ", ". local_date turns an instant into a date through platform::local_time.
 */
#include "announcements/dates.h"

#include <array>
#include <cstddef>
#include <ctime>
#include <span>

#include "platform/system_info.h"
#include "text/unicode.h"

namespace hub::announcements {

namespace {

constexpr bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}
constexpr bool is_alpha(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Gregorian rule: 2024 and 2000 are leap years, but 1900 is not, because it is divisible by 100
// and not by 400.
bool is_leap(std::int64_t y) noexcept {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(std::int64_t y, int m) noexcept {
  static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12. to_instant checks the month before its day check calls this, because the ||
  // stops early.
  return m == 2 && is_leap(y) ? 29 : days[static_cast<std::size_t>(m - 1)];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, int m, int d) noexcept {
  // Counts from March so that the leap day falls at the end of the year. For 1970-01-01: y=1969,
  // era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 = 0.
  y -= m <= 2 ? 1 : 0;
  // Floor division for negative years: y=-1 gives (-1-399)/400 = -1, so yoe stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct DateTime {
  std::int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int offset_minutes = 0;  // east of UTC
};

std::optional<UnixSeconds> to_instant(const DateTime& t) {
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month)) return std::nullopt;
  // Fields come only from digits(), so none is negative. A second of 60 is accepted for a leap
  // second.
  if (t.hour > 23 || t.minute > 59 || t.second > 60) return std::nullopt;
  // A leap second belongs to the minute it ends.
  const int second = t.second == 60 ? 59 : t.second;
  // The offset is east of UTC, so it is subtracted: 12:00 at +0100 is 11:00 UTC.
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + second -
         static_cast<std::int64_t>(t.offset_minutes) * 60;
}

// A read position over a string_view. Only eat() leaves the position alone when it fails; digits()
// and skip_cfws() may already have advanced, and callers give up the whole parse in that case.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}

  bool at_end() const noexcept { return i_ >= s_.size(); }
  char peek() const noexcept { return at_end() ? '\0' : s_[i_]; }
  bool eat(char c) noexcept {
    if (peek() != c) return false;
    ++i_;
    return true;
  }

  // Exactly n digits (or, with n_max, from n to n_max digits).
  std::optional<int> digits(std::size_t n, std::size_t n_max = 0) noexcept {
    if (n_max < n) n_max = n;
    std::size_t count = 0;
    int value = 0;
    while (count < n_max && is_digit(peek())) {
      value = value * 10 + (peek() - '0');
      ++i_;
      ++count;
    }
    // A digit just after the run is refused. digits(1, 2) on "123" reads "12", sees '3' and fails,
    // so an over-long field is never split.
    if (count < n || is_digit(peek())) return std::nullopt;
    return value;
  }
  std::size_t digit_run_length() const noexcept {
    std::size_t n = 0;
    while (i_ + n < s_.size() && is_digit(s_[i_ + n])) ++n;
    return n;
  }

  std::string_view alpha_run() noexcept {
    const std::size_t start = i_;
    while (is_alpha(peek())) ++i_;
    return s_.substr(start, i_ - start);
  }

  // Folding whitespace and (nested) comments. False for an unterminated comment.
  bool skip_cfws() noexcept {
    for (;;) {
      while (text::is_xml_space(peek())) ++i_;
      // Each pass skips spaces and then one whole parenthesised comment, until something else is
      // next.
      if (peek() != '(') return true;
      int depth = 0;
      do {
        if (at_end()) return false;
        const char c = s_[i_++];
        // A backslash takes the next character as it stands, so "(a\)b)" is a single comment.
        if (c == '\\') {
          if (at_end()) return false;
          ++i_;
        } else if (c == '(') {
          ++depth;
        } else if (c == ')') {
          --depth;
        }
      } while (depth > 0);
    }
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// The match ignores case and returns the 0-based index. The month caller adds 1.
std::optional<int> find_name(std::string_view word, std::span<const std::string_view> names) {
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (text::ascii_iequals(word, names[k])) return static_cast<int>(k);
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> WEEKDAYS{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// The obsolete zone names of RFC 2822, in minutes east of UTC.
std::optional<int> named_zone(std::string_view name) {
  struct Zone {
    std::string_view name;
    int minutes;
  };
  static constexpr std::array<Zone, 11> zones{{{"UT", 0},
                                               {"UTC", 0},
                                               {"GMT", 0},
                                               {"EST", -300},
                                               {"EDT", -240},
                                               {"CST", -360},
                                               {"CDT", -300},
                                               {"MST", -420},
                                               {"MDT", -360},
                                               {"PST", -480},
                                               {"PDT", -420}}};
  for (const Zone& z : zones) {
    if (text::ascii_iequals(name, z.name)) return z.minutes;
  }
  // Military zones: their meaning was never settled, so RFC 2822 takes them as an unknown offset.
  if (name.size() == 1 && name[0] != 'J' && name[0] != 'j') return 0;
  return std::nullopt;
}

}  // namespace

std::optional<UnixSeconds> parse_rfc2822(std::string_view text) {
  Cursor c(text);
  DateTime t;
  if (!c.skip_cfws()) return std::nullopt;
  // The weekday is optional and only has to be a known name. It is not compared with the date.
  if (is_alpha(c.peek())) {
    if (!find_name(c.alpha_run(), WEEKDAYS) || !c.skip_cfws() || !c.eat(',') || !c.skip_cfws()) {
      return std::nullopt;
    }
  }
  const auto day = c.digits(1, 2);
  if (!day || !c.skip_cfws()) return std::nullopt;
  const auto month = find_name(c.alpha_run(), MONTHS);
  if (!month || !c.skip_cfws()) return std::nullopt;
  // The run is measured first, so the digits() call below cannot fail and can be dereferenced.
  const std::size_t year_digits = c.digit_run_length();
  if (year_digits < 2 || year_digits > 4) return std::nullopt;
  int year = *c.digits(year_digits);
  // "96" gives 1996, "49" gives 2049, and the three-digit "104" gives 2004.
  if (year_digits == 2) year += year < 50 ? 2000 : 1900;
  if (year_digits == 3) year += 1900;
  if (!c.skip_cfws()) return std::nullopt;

  const auto hour = c.digits(1, 2);
  if (!hour || !c.skip_cfws() || !c.eat(':') || !c.skip_cfws()) return std::nullopt;
  const auto minute = c.digits(2);
  if (!minute || !c.skip_cfws()) return std::nullopt;
  int second = 0;
  if (c.eat(':')) {
    if (!c.skip_cfws()) return std::nullopt;
    const auto s = c.digits(2);
    if (!s || !c.skip_cfws()) return std::nullopt;
    second = *s;
  }

  int offset = 0;
  // "+0530" gives 330 minutes and "-0800" gives -480. The hours part has no upper limit here, but
  // minutes above 59 are refused.
  if (c.peek() == '+' || c.peek() == '-') {
    const bool negative = c.peek() == '-';
    // Takes the sign that was just tested.
    c.eat(c.peek());
    const auto hhmm = c.digits(4);
    if (!hhmm || *hhmm % 100 > 59) return std::nullopt;
    offset = (*hhmm / 100 * 60 + *hhmm % 100) * (negative ? -1 : 1);
  } else {
    const auto zone = named_zone(c.alpha_run());
    if (!zone) return std::nullopt;
    offset = *zone;
  }
  // Only whitespace and comments may follow the zone.
  if (!c.skip_cfws() || !c.at_end()) return std::nullopt;

  t.year = year;
  t.month = *month + 1;
  t.day = *day;
  t.hour = *hour;
  t.minute = *minute;
  t.second = second;
  t.offset_minutes = offset;
  return to_instant(t);
}

std::optional<UnixSeconds> parse_rfc3339(std::string_view text) {
  Cursor c(text);
  DateTime t;
  // digits(4) refuses a fifth digit, so only four-digit years are read.
  const auto year = c.digits(4);
  if (!year || !c.eat('-')) return std::nullopt;
  const auto month = c.digits(2);
  if (!month || !c.eat('-')) return std::nullopt;
  const auto day = c.digits(2);
  if (!day) return std::nullopt;
  if (!c.eat('T') && !c.eat('t') && !c.eat(' ')) return std::nullopt;
  const auto hour = c.digits(2);
  if (!hour || !c.eat(':')) return std::nullopt;
  const auto minute = c.digits(2);
  if (!minute || !c.eat(':')) return std::nullopt;
  const auto second = c.digits(2);
  if (!second) return std::nullopt;
  // The fraction is checked and then dropped, so the instant is cut to the whole second.
  if (c.eat('.')) {
    if (!is_digit(c.peek())) return std::nullopt;
    while (is_digit(c.peek())) c.eat(c.peek());
  }
  int offset = 0;
  if (!c.eat('Z') && !c.eat('z')) {
    if (c.peek() != '+' && c.peek() != '-') return std::nullopt;
    const bool negative = c.peek() == '-';
    c.eat(c.peek());
    const auto hh = c.digits(2);
    // The offset's hours are held to 0 to 23, and the colon is required.
    if (!hh || *hh > 23 || !c.eat(':')) return std::nullopt;
    const auto mm = c.digits(2);
    if (!mm || *mm > 59) return std::nullopt;
    offset = (*hh * 60 + *mm) * (negative ? -1 : 1);
  }
  if (!c.at_end()) return std::nullopt;

  t.year = *year;
  t.month = *month;
  t.day = *day;
  t.hour = *hour;
  t.minute = *minute;
  t.second = *second;
  t.offset_minutes = offset;
  return to_instant(t);
}

std::optional<UnixSeconds> pub_date_instant(std::string_view pub_date) {
  const std::string_view trimmed = text::trim_ws(pub_date);
  if (auto t = parse_rfc2822(trimmed)) return t;
  if (auto t = parse_rfc3339(trimmed)) return t;
  // Handles full weekday names such as "Tuesday, 05 Mar 2024 10:00 GMT": "Tuesday" is not in
  // WEEKDAYS, so the first attempt fails.
  if (const auto comma = trimmed.find(", "); comma != std::string_view::npos) {
    return parse_rfc2822(text::trim_ws(trimmed.substr(comma + 2)));
  }
  return std::nullopt;
}

std::optional<CivilDate> local_date(UnixSeconds instant) {
  const auto t = static_cast<std::time_t>(instant);
  // Refuses an instant that does not fit in time_t, since the round trip then changes its value.
  if (static_cast<UnixSeconds>(t) != instant) return std::nullopt;
  const std::optional<std::tm> tm = platform::local_time(t);
  if (!tm) return std::nullopt;
  // tm_year counts from 1900 and tm_mon from 0.
  return CivilDate{tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday};
}

std::optional<CivilDate> local_date(std::chrono::system_clock::time_point instant) {
  // Rounds down, so half a second before the epoch gives -1 and not 0.
  return local_date(
      static_cast<UnixSeconds>(std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count()));
}

}  // namespace hub::announcements
