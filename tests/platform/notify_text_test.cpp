// The balloon text of a Windows notification: Windows takes a balloon whose text is empty (as it reads
// it, up to the first NUL) as the request to remove the balloon, so that one would never show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/notify.h"

namespace hub::platform {
namespace {

TEST(BalloonText, IsNeverEmptyAsWindowsReadsIt) {
  struct Case {
    std::string body;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"", " "},
      {std::string(1, '\0'), " "},
      {std::string("\0hidden", 7), " "},
      {std::string("shown\0hidden", 12), "shown"},
      {" ", " "},
      {"Release 4.2 is out", "Release 4.2 is out"},
      {"\xC3\x9C <b>&amp;</b>\nline two", "\xC3\x9C <b>&amp;</b>\nline two"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(balloon_text(c.body), c.text) << c.body.size();
  }
}

}  // namespace
}  // namespace hub::platform
