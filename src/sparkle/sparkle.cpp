// The record the self-update hook keeps on every system: the calls in order, the feed URL and the key.

#include "sparkle/sparkle.h"

#include <sodium.h>

#include <cstring>
#include <mutex>

#include "sparkle/sparkle_record.h"

namespace hub::sparkle {

namespace {

// One mutex guards the calls, the URL and the key; every reader and writer takes it.
struct Record {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::string url;
  std::string key;
};

Record& record() {
  static Record r;
  return r;
}

}  // namespace

namespace detail {

bool is_ed25519_public_key(const char* text) {
  // Standard base64 with padding turns 32 bytes into 44 characters: 11 groups of 3 bytes, 4
  // characters each.
  if (text == nullptr || std::strlen(text) != 44) return false;
  // sodium_init returns 1 when it has already run, so only a negative result is a failure.
  if (::sodium_init() < 0) return false;
  unsigned char key[crypto_core_ed25519_BYTES];
  std::size_t len = 0;
  // No end pointer: the whole text must be base64.
  if (::sodium_base642bin(key, sizeof key, text, 44, nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  // The text must decode to exactly 32 bytes, and those bytes must be a valid Ed25519 point.
  return len == sizeof key && ::crypto_core_ed25519_is_valid_point(key) == 1;
}

void record_call(const char* name) {
  auto& r = record();
  std::lock_guard lock(r.mutex);
  r.calls.emplace_back(name);
}

void record_appcast_url(const char* url) {
  auto& r = record();
  std::lock_guard lock(r.mutex);
  r.calls.emplace_back("win_sparkle_set_appcast_url");
  r.url = url != nullptr ? url : "";
}

void keep_key(const char* key) {
  auto& r = record();
  std::lock_guard lock(r.mutex);
  r.key = key != nullptr ? key : "";
}

}  // namespace detail

std::vector<std::string> calls() {
  auto& r = record();
  std::lock_guard lock(r.mutex);
  // The caller gets a copy taken under the lock, so calls made later do not change it.
  return r.calls;
}

std::string appcast_url() {
  auto& r = record();
  std::lock_guard lock(r.mutex);
  return r.url;
}

std::string eddsa_public_key() {
  auto& r = record();
  std::lock_guard lock(r.mutex);
  return r.key;
}

void reset() {
  {
    auto& r = record();
    std::lock_guard lock(r.mutex);
    r.calls.clear();
    r.url.clear();
    r.key.clear();
  }
  // This runs after the record's lock is released, so the system's state takes its own lock
  // without holding both at once.
  detail::forget_system_state();
}

}  // namespace hub::sparkle
