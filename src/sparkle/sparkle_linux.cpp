// The self-update hook on a system without the self-update library.

#include "sparkle/sparkle.h"

#include <sodium.h>

#include <cstring>

#include "logging/log.h"
#include "sparkle/sparkle_record.h"

namespace hub::sparkle {

namespace {

bool is_ed25519_public_key(const char* text) {
  if (text == nullptr || std::strlen(text) != 44) return false;
  if (::sodium_init() < 0) return false;
  unsigned char key[crypto_core_ed25519_BYTES];
  std::size_t len = 0;
  // No end pointer: the whole text must be base64.
  if (::sodium_base642bin(key, sizeof key, text, 44, nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  return len == sizeof key && ::crypto_core_ed25519_is_valid_point(key) == 1;
}

}  // namespace

void win_sparkle_set_appcast_url(const char* url) {
  detail::record_appcast_url(url);
}

int win_sparkle_set_eddsa_public_key(const char* pubkey) {
  const bool valid = is_ed25519_public_key(pubkey);
  detail::record_call("win_sparkle_set_eddsa_public_key");
  if (valid) detail::keep_key(pubkey);
  return valid ? 1 : 0;
}

void win_sparkle_init() {
  detail::record_call("win_sparkle_init");
}

void win_sparkle_check_update_with_ui() {
  detail::record_call("win_sparkle_check_update_with_ui");
  log::info(log::TARGET_HUB, "self-update is not available on this system");
}

void win_sparkle_cleanup() {
  detail::record_call("win_sparkle_cleanup");
}

namespace detail {
void forget_system_state() {}
}  // namespace detail

}  // namespace hub::sparkle
