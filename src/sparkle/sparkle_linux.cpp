// The self-update hook on a system without the self-update library.

#include "sparkle/sparkle.h"

#include "logging/log.h"
#include "sparkle/sparkle_record.h"

namespace hub::sparkle {

void win_sparkle_set_appcast_url(const char* url) {
  detail::record_appcast_url(url);
}

int win_sparkle_set_eddsa_public_key(const char* pubkey) {
  // The call is recorded whether or not the key is valid; an invalid key leaves any key kept
  // earlier in place.
  const bool valid = detail::is_ed25519_public_key(pubkey);
  detail::record_call("win_sparkle_set_eddsa_public_key");
  if (valid) detail::keep_key(pubkey);
  return valid ? 1 : 0;
}

void win_sparkle_init() {
  detail::record_call("win_sparkle_init");
}

void win_sparkle_check_update_with_ui() {
  detail::record_call("win_sparkle_check_update_with_ui");
  // With no library to show a window, the user's check only logs that self-update is missing.
  log::info(log::TARGET_HUB, "self-update is not available on this system");
}

void win_sparkle_cleanup() {
  detail::record_call("win_sparkle_cleanup");
}

namespace detail {
// There is no library state to drop here; the empty definition is what reset() calls.
void forget_system_state() {}
}  // namespace detail

}  // namespace hub::sparkle
