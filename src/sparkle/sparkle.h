#pragma once
// The self-update hook, with the five calls of the self-update library. On Windows the calls go to
// WinSparkle.dll when it sits beside the Hub (sparkle_windows.cpp); Linux has no self-update library.
// Without one the calls keep the feed and the key, record their order, and the user's update check says
// that self-update is not available here.

#include <string>
#include <vector>

namespace hub::sparkle {

// The Hub's own update feed (HTTPS, the maker's API host).
inline constexpr char HUB_APPCAST_URL[] = "https://api.brindlecot.example/appcast/hub-windows.xml";

void win_sparkle_set_appcast_url(const char* url);
// 1 when the key is 44 characters of standard base64 for 32 bytes that are a valid Ed25519 point
// (the key is then kept), else 0. A self-update library checks the key itself and its answer is given;
// without one the hook checks it, so a missing library does not refuse a good key.
int win_sparkle_set_eddsa_public_key(const char* pubkey);
void win_sparkle_init();
void win_sparkle_check_update_with_ui();
void win_sparkle_cleanup();

// What the hook has been told so far: the names of the calls in the order they were made, the feed URL
// and the accepted key (empty when none).
std::vector<std::string> calls();
std::string appcast_url();
std::string eddsa_public_key();
// Forgets all of the above (the hook is as before the first call).
void reset();

}  // namespace hub::sparkle
