#pragma once
// Date-times of announcement items: RFC 2822 and RFC 3339 parsing to an instant, and calendar dates
// in the machine's local time zone.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hub::announcements {

// Seconds since 1970-01-01T00:00:00Z.
using UnixSeconds = std::int64_t;

// RFC 2822 (RFC 5322 with its obsolete forms): an optional three-letter weekday and comma, day, month
// name, a year of two to four digits (two-digit years below 50 are 20xx, others 19xx; three-digit ones
// add 1900), hours and minutes with optional seconds, and a zone: +hhmm / -hhmm, UT, UTC, GMT, the
// North American names (EST, EDT, CST, CDT, MST, MDT, PST, PDT) or a military letter (taken as +0000).
// Names are matched in any case; whitespace and comments may stand between the parts. The weekday is
// not checked against the date.
std::optional<UnixSeconds> parse_rfc2822(std::string_view text);

// RFC 3339: YYYY-MM-DD, 'T' (or 't' or a space), hh:mm:ss with optional fraction, 'Z' (or 'z') or
// +hh:mm / -hh:mm.
std::optional<UnixSeconds> parse_rfc3339(std::string_view text);

// The instant of an item's pubDate: the trimmed text as RFC 2822, else as RFC 3339, else, when it holds
// ", ", the trimmed part after the first ", " as RFC 2822 (so a full weekday name is passed over).
std::optional<UnixSeconds> pub_date_instant(std::string_view pub_date);

struct CivilDate {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31

  auto operator<=>(const CivilDate&) const = default;
};

// The calendar date of the instant in the machine's local time zone (TZ, else the system's zone).
std::optional<CivilDate> local_date(UnixSeconds instant);
std::optional<CivilDate> local_date(std::chrono::system_clock::time_point instant);

}  // namespace hub::announcements
