// The self-update hook without WinSparkle.dll beside the program: the calls are recorded, the hook
// checks the key itself, and the user's update check says that self-update is not available.
#include <windows.h>

#include <gtest/gtest.h>

#include "handlers/startup.h"
#include "log_sink.h"
#include "sparkle/sparkle.h"

namespace hub::sparkle {
namespace {

// The Hub's built-in key (cmake/HubPublicKey.cmake).
constexpr char BUILT_IN_KEY[] = "ou0e2FSY6HtINgO/F/xBsPl8L/uwju+iejxol6hQ85I=";

TEST(SelfUpdateWithoutLibrary, RecordsTheCallsAndSaysItIsNotAvailable) {
  reset();
  test::clear_logged_lines();
  win_sparkle_set_appcast_url(HUB_APPCAST_URL);
  EXPECT_EQ(win_sparkle_set_eddsa_public_key(BUILT_IN_KEY), 1);
  win_sparkle_init();
  win_sparkle_check_update_with_ui();
  win_sparkle_cleanup();
  EXPECT_EQ(calls(), (std::vector<std::string>{"win_sparkle_set_appcast_url",
                                               "win_sparkle_set_eddsa_public_key", "win_sparkle_init",
                                               "win_sparkle_check_update_with_ui", "win_sparkle_cleanup"}));
  EXPECT_EQ(appcast_url(), HUB_APPCAST_URL);
  EXPECT_EQ(eddsa_public_key(), BUILT_IN_KEY);
  EXPECT_EQ(test::logged_lines(),
            (std::vector<std::string>{"INFO BrindlecotHub: self-update is not available on this system"}));
  EXPECT_EQ(::GetModuleHandleW(L"WinSparkle.dll"), nullptr);
}

// With no library to ask, the hook answers for the key as on a system without one: a good key is taken,
// anything else is refused and not kept.
TEST(SelfUpdateWithoutLibrary, TheHookChecksTheKeyItself) {
  const struct {
    const char* name;
    const char* key;
    int want;
  } cases[] = {
      {"the built-in key", BUILT_IN_KEY, 1},
      {"short", "short", 0},
      {"without its padding", "ou0e2FSY6HtINgO/F/xBsPl8L/uwju+iejxol6hQ85I", 0},
      {"URL-safe alphabet", "ou0e2FSY6HtINgO_F_xBsPl8L_uwju-iejxol6hQ85I=", 0},
      {"32 bytes off the curve (y = 2)", "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", 0},
      {"empty", "", 0},
      {"null", nullptr, 0},
  };
  for (const auto& c : cases) {
    reset();
    EXPECT_EQ(win_sparkle_set_eddsa_public_key(c.key), c.want) << c.name;
    EXPECT_EQ(eddsa_public_key(), c.want == 1 ? c.key : "") << c.name;
  }
  EXPECT_EQ(::GetModuleHandleW(L"WinSparkle.dll"), nullptr);
}

// Start-up's self-update step with no library: the Hub goes on (a refused key would end the process).
TEST(SelfUpdateWithoutLibrary, StartUpGoesOnWithTheBuiltInKey) {
  reset();
  hub::start_self_update();
  EXPECT_EQ(calls(), (std::vector<std::string>{"win_sparkle_set_appcast_url",
                                               "win_sparkle_set_eddsa_public_key", "win_sparkle_init"}));
  EXPECT_EQ(eddsa_public_key(), BUILT_IN_KEY);
  hub::stop_self_update();
  EXPECT_EQ(calls().back(), "win_sparkle_cleanup");
}

}  // namespace
}  // namespace hub::sparkle
