// The self-update hook on a system without the self-update library.

#include "sparkle/sparkle.h"

#include <sodium.h>

#include <cstring>
#include <mutex>

#include "logging/log.h"

namespace hub::sparkle {

namespace {

struct State {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::string url;
  std::string key;
};

State& state() {
  static State s;
  return s;
}

void record(const char* name) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.calls.emplace_back(name);
}

bool is_ed25519_public_key(const char* text) {
  if (text == nullptr || std::strlen(text) != 44) return false;
  if (::sodium_init() < 0) return false;
  unsigned char key[crypto_core_ed25519_BYTES];
  std::size_t len = 0;
  // No end pointer: the whole text must be base64.
  if (::sodium_base642bin(key, sizeof key, text, 44, nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  return len == sizeof key && ::crypto_core_ed25519_is_valid_point(key) == 1;
}

}  // namespace

void win_sparkle_set_appcast_url(const char* url) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.calls.emplace_back("win_sparkle_set_appcast_url");
  s.url = url != nullptr ? url : "";
}

int win_sparkle_set_eddsa_public_key(const char* pubkey) {
  const bool valid = is_ed25519_public_key(pubkey);
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.calls.emplace_back("win_sparkle_set_eddsa_public_key");
  if (valid) s.key = pubkey;
  return valid ? 1 : 0;
}

void win_sparkle_init() { record("win_sparkle_init"); }

void win_sparkle_check_update_with_ui() {
  record("win_sparkle_check_update_with_ui");
  log::info(log::TARGET_HUB, "self-update is not available on this system");
}

void win_sparkle_cleanup() { record("win_sparkle_cleanup"); }

std::vector<std::string> calls() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.calls;
}

std::string appcast_url() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.url;
}

std::string eddsa_public_key() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.key;
}

void reset() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.calls.clear();
  s.url.clear();
  s.key.clear();
}

}  // namespace hub::sparkle
