// Notifications through the notification area. Wine without a display has no notification area, so
// Shell_NotifyIconW refuses every balloon: what shows here is that the refusal comes back as an error
// text, in time, every time. Whether Windows shows the balloon cannot be seen under Wine. Wine's
// Shell_NotifyIconW waits on its desktop process, which on a loaded machine may answer after the time
// limit: then the error is the time limit's own text, still within the limit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/notify.h"

namespace hub::platform {
namespace {

TEST(Notification, ARefusalComesBackAsTheReasonInTime) {
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto shown = show_notification("Brindlecot", std::string(300, 'x') + " long body \xF0\x9F\x98\x80");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LE(took, NOTIFICATION_TIMEOUT + std::chrono::seconds(1));
    if (shown.ok()) continue;  // a system with a notification area took it
    const std::string& error = shown.error();
    EXPECT_TRUE(error.rfind("the notification area did not take the notification: ", 0) == 0 ||
                error == "the notification area did not answer in time")
        << error;
  }
}

}  // namespace
}  // namespace hub::platform
