// The self-update hook without WinSparkle.dll beside the program: the calls are recorded and the user's
// update check says that self-update is not available.
#include <windows.h>

#include <gtest/gtest.h>

#include "log_sink.h"
#include "sparkle/sparkle.h"

namespace hub::sparkle {
namespace {

TEST(SelfUpdateWithoutLibrary, RecordsTheCallsAndSaysItIsNotAvailable) {
  reset();
  test::clear_logged_lines();
  win_sparkle_set_appcast_url(HUB_APPCAST_URL);
  EXPECT_EQ(win_sparkle_set_eddsa_public_key("ou0e2FSY6HtINgO/F/xBsPl8L/uwju+iejxol6hQ85I="), 0);
  win_sparkle_init();
  win_sparkle_check_update_with_ui();
  win_sparkle_cleanup();
  EXPECT_EQ(calls(), (std::vector<std::string>{"win_sparkle_set_appcast_url",
                                               "win_sparkle_set_eddsa_public_key", "win_sparkle_init",
                                               "win_sparkle_check_update_with_ui", "win_sparkle_cleanup"}));
  EXPECT_EQ(appcast_url(), HUB_APPCAST_URL);
  EXPECT_EQ(eddsa_public_key(), "");  // nothing took the key
  EXPECT_EQ(test::logged_lines(),
            (std::vector<std::string>{"INFO BrindlecotHub: self-update is not available on this system"}));
  EXPECT_EQ(::GetModuleHandleW(L"WinSparkle.dll"), nullptr);
}

}  // namespace
}  // namespace hub::sparkle
