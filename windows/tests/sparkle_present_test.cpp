// The self-update hook with a WinSparkle.dll beside the program (a stand-in with the five functions
// that records its calls): every call reaches the library in order, with its text.
#include <windows.h>

#include <gtest/gtest.h>

#include "log_sink.h"
#include "sparkle/sparkle.h"

namespace hub::sparkle {
namespace {

std::string library_log() {
  HMODULE module = ::GetModuleHandleW(L"WinSparkle.dll");
  if (module == nullptr) return "(not loaded)";
  using LogFn = const char*(__cdecl*)();
  const auto get =
      reinterpret_cast<LogFn>(reinterpret_cast<void*>(::GetProcAddress(module, "stub_winsparkle_log")));
  return get != nullptr ? get() : "(no log)";
}

TEST(SelfUpdateWithLibrary, ForwardsTheFiveCallsInOrder) {
  reset();
  test::clear_logged_lines();
  const char* key = "ou0e2FSY6HtINgO/F/xBsPl8L/uwju+iejxol6hQ85I=";
  win_sparkle_set_appcast_url(HUB_APPCAST_URL);
  EXPECT_EQ(win_sparkle_set_eddsa_public_key(key), 1);  // the library's answer
  win_sparkle_init();
  win_sparkle_check_update_with_ui();
  win_sparkle_cleanup();
  EXPECT_EQ(library_log(), std::string("set_appcast_url(") + HUB_APPCAST_URL + ");set_eddsa_public_key(" +
                               key + ");init();check_update_with_ui();cleanup();");
  EXPECT_EQ(eddsa_public_key(), key);
  EXPECT_EQ(calls().size(), 5u);
  EXPECT_TRUE(test::logged_lines().empty());  // the library shows the check itself
}

TEST(SelfUpdateWithLibrary, AKeyTheLibraryRefusesIsNotKept) {
  reset();
  EXPECT_EQ(win_sparkle_set_eddsa_public_key("short"), 0);
  EXPECT_EQ(eddsa_public_key(), "");
  EXPECT_EQ(library_log(), "set_eddsa_public_key(short);");
  // reset() lets the library go: loaded again, it starts with an empty log.
  reset();
  win_sparkle_init();
  EXPECT_EQ(library_log(), "init();");
}

}  // namespace
}  // namespace hub::sparkle
