// Desktop notifications over a real session bus, to a recording notification server.

#include <gtest/gtest.h>

#include <chrono>

#include "platform/notify.h"
#include "session_bus.h"
#include "support/temp_env.h"

namespace hub::test {
namespace {

class Notify : public ::testing::Test {
 protected:
  void SetUp() override { session_bus(); }
};

TEST_F(Notify, SendsTheTextsAsPlainArgumentsUnderTheHubsName) {
  NotificationService server;
  // Nothing in the texts is interpreted on the way: not quotes, not shell or markup characters.
  const std::string title = "Wartung \"heute\" — $(id) `x`";
  const std::string body = "<b>bold</b> & <img src=\"http://x/y.png\"> 'ü'\nline two; rm -rf ~";
  ASSERT_TRUE(platform::show_notification(title, body).ok());

  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  const NotifyCall& c = calls[0];
  EXPECT_EQ(c.app_name, "Brindlecot Hub");
  EXPECT_EQ(c.replaces_id, 0u);
  EXPECT_EQ(c.app_icon, "");
  EXPECT_EQ(c.summary, title);
  EXPECT_EQ(c.body, body);  // this server shows plain text
  EXPECT_TRUE(c.actions.empty());
  EXPECT_EQ(c.hints, (std::map<std::string, std::string>{{"suppress-sound", "b:true"}}));
  EXPECT_EQ(c.expire_timeout, -1);
}

TEST_F(Notify, EscapesTheBodyForAServerThatReadsMarkup) {
  NotificationService::Options options;
  options.capabilities = {"actions", "body", "body-markup", "body-hyperlinks"};
  NotificationService server(options);
  ASSERT_TRUE(
      platform::show_notification("Tom & Jerry <3", "<a href=\"https://x\">Read</a> & <img src=x>").ok());

  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].body, "&lt;a href=\"https://x\"&gt;Read&lt;/a&gt; &amp; &lt;img src=x&gt;");
  EXPECT_EQ(calls[0].summary, "Tom & Jerry <3");  // the summary is never markup
}

TEST_F(Notify, FailuresCarryTheReason) {
  {
    NotificationService::Options options;
    options.failing_calls = {1};
    options.error_message = "too many notifications";
    NotificationService server(options);
    const auto shown = platform::show_notification("t", "b");
    ASSERT_FALSE(shown.ok());
    EXPECT_EQ(shown.error(), "too many notifications");
  }
  // No server on the bus (and none is started for the name).
  const auto unowned = platform::show_notification("t", "b");
  ASSERT_FALSE(unowned.ok());
  EXPECT_NE(unowned.error().find("org.freedesktop.Notifications"), std::string::npos) << unowned.error();
  // Texts a bus cannot carry are refused before anything is sent.
  NotificationService server;
  EXPECT_FALSE(platform::show_notification("bad \xFF", "b").ok());
  EXPECT_FALSE(platform::show_notification("t", std::string("nul\0inside", 10)).ok());
  EXPECT_TRUE(server.calls().empty());
}

TEST_F(Notify, WithoutASessionBusItFailsAtOnce) {
  TempDir runtime("hub-runtime-");
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().string());
  const auto shown = platform::show_notification("t", "b");
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error(), "no session bus");

  // An address that would start a bus is no bus that is known.
  for (const char* autolaunch : {"autolaunch:", "unix:path=/nowhere;autolaunch:"}) {
    ScopedEnv address_set("DBUS_SESSION_BUS_ADDRESS", std::string(autolaunch));
    const auto refused = platform::show_notification("t", "b");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "no session bus") << autolaunch;
  }

  ScopedEnv dead("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime.path() / "gone").string());
  EXPECT_FALSE(platform::show_notification("t", "b").ok());
}

TEST_F(Notify, AServerThatNeverAnswersCostsAtMostTheTimeLimit) {
  NotificationService::Options options;
  options.silent = true;
  NotificationService server(options);
  const auto start = std::chrono::steady_clock::now();
  const auto shown = platform::show_notification("t", "b");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(shown.ok());
  EXPECT_EQ(server.calls().size(), 1u);
  EXPECT_LT(took, platform::NOTIFICATION_TIMEOUT + std::chrono::seconds(2));
}

}  // namespace
}  // namespace hub::test
