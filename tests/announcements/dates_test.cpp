// Date-times of announcement items, as real feeds write them, and local calendar dates.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "announcements/dates.h"
#include "support/temp_env.h"

namespace hub::announcements {
namespace {

// Most cases below parse to this instant, so the other results are written as offsets from it.
constexpr UnixSeconds T_2006_01_02_150405Z = 1136214245;

// An empty instant means the text must be refused.
struct Case {
  std::string text;
  std::optional<UnixSeconds> instant;
};

TEST(AnnouncementDates, Rfc2822) {
  // Worked results. "15:04 -0700" is 22:04 UTC with zero seconds: T - 5 + 25200 = 1136239440. EST
  // adds 5 h, and PDT's 10:04:05 at -0700 is T + 2 h. Two-digit years 06 and 99 become 2006 and
  // 1999. Second 60 is read as 59, which gives T + 54. Full weekday or month names, a missing
  // comma, an impossible day or time, a missing or unknown zone, trailing words and an unclosed
  // comment are all refused.
  const std::vector<Case> cases{
      {"Mon, 02 Jan 2006 15:04:05 +0000", T_2006_01_02_150405Z},
      {"02 Jan 2006 15:04:05 GMT", T_2006_01_02_150405Z},
      {"Mon,02 Jan 2006 15:04:05 UT", T_2006_01_02_150405Z},
      {"Mon, 2 Jan 2006 15:04 -0700", 1136239440},
      {"mon, 02 JAN 2006 15:04:05 est", T_2006_01_02_150405Z + 5 * 3600},
      {"Mon, 02 Jan 2006 16:04:05 +0100", T_2006_01_02_150405Z},
      {"Mon, 02 Jan 2006 15:04:05 UTC", T_2006_01_02_150405Z},
      {"Mon, 02 Jan 2006 15:04:05 Z", T_2006_01_02_150405Z},  // military zones count as +0000
      {"Mon, 02 Jan 2006 10:04:05 PDT", T_2006_01_02_150405Z + 2 * 3600},
      {"Mon, 02 Jan 06 15:04:05 +0000", T_2006_01_02_150405Z},
      {"Sat, 02 Jan 99 15:04:05 +0000", 915289445},
      {"Mon, 02 Jan 106 15:04:05 +0000", T_2006_01_02_150405Z},  // three digits: + 1900
      {"Mon, 02 Jan 2006 15:04:05 +0000 (Coordinated Universal Time)", T_2006_01_02_150405Z},
      {"Mon,  02\tJan  2006   15:04:05   +0000", T_2006_01_02_150405Z},
      {"Thu, 29 Feb 2024 00:00:00 +0000", 1709164800},
      {"Mon, 02 Jan 2006 15:04:60 +0000", 1136214299},            // a leap second stays in its minute
      {"Fri, 02 Jan 2006 15:04:05 +0000", T_2006_01_02_150405Z},  // a wrong weekday is not checked
      {"Monday, 02 Jan 2006 15:04:05 +0000", std::nullopt},
      {"Mon 02 Jan 2006 15:04:05 +0000", std::nullopt},
      {"Mon, 02 January 2006 15:04:05 +0000", std::nullopt},
      {"Mon, 30 Feb 2024 15:04:05 +0000", std::nullopt},
      {"Mon, 29 Feb 2023 15:04:05 +0000", std::nullopt},
      {"Mon, 02 Jan 2006 24:00:00 +0000", std::nullopt},
      {"Mon, 02 Jan 2006 15:60:00 +0000", std::nullopt},
      {"Mon, 02 Jan 2006 15:04:05", std::nullopt},
      {"Mon, 02 Jan 2006 15:04:05 +00", std::nullopt},
      {"Mon, 02 Jan 2006 15:04:05 +0060", std::nullopt},
      {"Mon, 02 Jan 2006 15:04:05 CEST", std::nullopt},
      {"Mon, 02 Jan 2006 15:04:05 J", std::nullopt},
      {"Mon, 02 Jan 2006 15:04:05 +0000 extra", std::nullopt},
      {"Mon, 02 Jan 2006 15:04:05 +0000 (unclosed", std::nullopt},
      {"Mon, 02 Jan 20061 15:04:05 +0000", std::nullopt},
      {"Mon, 02 Jan 2006", std::nullopt},
      {"2006-01-02T15:04:05Z", std::nullopt},
      {"", std::nullopt},
  };
  // Each text goes only to parse_rfc2822, so RFC 3339 text must fail here.
  for (const Case& c : cases) EXPECT_EQ(parse_rfc2822(c.text), c.instant) << c.text;
}

TEST(AnnouncementDates, Rfc3339) {
  // The T and Z may be lower case, and a space may replace T. Fractions of a second are dropped,
  // and offsets are subtracted: 08:04:05 -07:00 is 15:04:05 UTC. A missing zone or seconds, a
  // one-digit month, an empty fraction, an offset without a colon, +24:00, month 13 and trailing
  // space are all refused.
  const std::vector<Case> cases{
      {"2006-01-02T15:04:05Z", T_2006_01_02_150405Z},
      {"2006-01-02t15:04:05z", T_2006_01_02_150405Z},
      {"2006-01-02 15:04:05Z", T_2006_01_02_150405Z},
      {"2006-01-02T15:04:05.999999+00:00", T_2006_01_02_150405Z},
      {"2006-01-02T08:04:05-07:00", T_2006_01_02_150405Z},
      {"2006-01-03T00:04:05+09:00", T_2006_01_02_150405Z},
      {"2006-01-02T15:04:05", std::nullopt},
      {"2006-01-02T15:04Z", std::nullopt},
      {"2006-01-02", std::nullopt},
      {"2006-1-02T15:04:05Z", std::nullopt},
      {"2006-01-02T15:04:05.Z", std::nullopt},
      {"2006-01-02T15:04:05+0000", std::nullopt},
      {"2006-01-02T15:04:05+24:00", std::nullopt},
      {"2006-13-02T15:04:05Z", std::nullopt},
      {"2006-01-02T15:04:05Z ", std::nullopt},
  };
  // Each text goes only to parse_rfc3339.
  for (const Case& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.instant) << c.text;
}

TEST(AnnouncementDates, PubDateTriesEachFormThenThePartAfterTheFirstComma) {
  // White space is trimmed first, then each form is tried. Last comes the text after the first ",
  // ", parsed as RFC 2822 only. "Monday,  2 Jan 2006 15:04 GMT " has no seconds, so it gives T -
  // 5. "Monday,02 ..." fails because it has no ", " to split at.
  const std::vector<Case> cases{
      {"  Mon, 02 Jan 2006 15:04:05 +0000\n", T_2006_01_02_150405Z},
      {"\xC2\xA0"
       "2006-01-02T15:04:05Z\xE2\x80\x83",
       T_2006_01_02_150405Z},  // Unicode white space
      {"Monday, 02 Jan 2006 15:04:05 +0000", T_2006_01_02_150405Z},
      {"Monday,  2 Jan 2006 15:04 GMT ", T_2006_01_02_150405Z - 5},
      {"Published, Mon, 02 Jan 2006 15:04:05 +0000", T_2006_01_02_150405Z},
      {"Mon, 02 Jan 2006, 15:04:05 +0000", std::nullopt},  // only the first ", " is tried
      {"Monday, 2006-01-02T15:04:05Z", std::nullopt},      // the third form is RFC 2822 only
      {"Monday,02 Jan 2006 15:04:05 +0000", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  // Each text goes through pub_date_instant, the entry point that holds every fallback.
  for (const Case& c : cases) EXPECT_EQ(pub_date_instant(c.text), c.instant) << c.text;
}

TEST(AnnouncementDates, LocalDateFollowsTheMachinesZone) {
  // 23:30 UTC on the 1st of January. (The local time reads TZ again on every call.)
  const auto instant = *pub_date_instant("Mon, 01 Jan 2024 23:30:00 +0000");
  struct Zone {
    const char* tz;
    CivilDate date;
  };
  // The POSIX sign is reversed. HUB-1 is UTC+1, so 23:30 becomes 00:30 on the 2nd. HUB+5 gives
  // 18:30 on the 1st. HUB-0:29 gives 23:59 on the 1st, and HUB-0:30 reaches exactly 00:00 on the
  // 2nd.
  for (const Zone& z : {Zone{"UTC0", {2024, 1, 1}}, Zone{"HUB-1", {2024, 1, 2}}, Zone{"HUB+5", {2024, 1, 1}},
                        Zone{"HUB-0:29", {2024, 1, 1}}, Zone{"HUB-0:30", {2024, 1, 2}}}) {
    // The scoped variable restores TZ at the end of each pass.
    const test::ScopedEnv zone("TZ", z.tz);
    EXPECT_EQ(local_date(instant), z.date) << z.tz;
  }
}

}  // namespace
}  // namespace hub::announcements
