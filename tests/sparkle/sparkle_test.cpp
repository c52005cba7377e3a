/*
 * Tests the sparkle module: the appcast feed URL, which EdDSA public keys
 * win_sparkle_set_eddsa_public_key accepts and stores, and the recorded order of calls with the
 * log line a user's update check writes. The helpers make a fresh Ed25519 key pair with libsodium
 * and base64-encode the public half. The fixture initialises libsodium and calls reset() before
 * each test, and the key test calls reset() again before each case.
 */
#include "sparkle/sparkle.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "manifest/products.h"
#include "support/log_capture.h"

namespace hub::sparkle {
namespace {

std::string base64(const unsigned char* bytes, std::size_t n, int variant = sodium_base64_VARIANT_ORIGINAL) {
  std::string out(sodium_base64_encoded_len(n, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, n, variant);
  out.resize(out.size() - 1);  // the NUL
  return out;
}

std::string new_public_key() {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  return base64(pk, sizeof pk);
}

class Sparkle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    reset();
  }
};

TEST_F(Sparkle, FeedIsTheMakersHttpsApiHost) {
  EXPECT_EQ(std::string(HUB_APPCAST_URL),
            "https://" + std::string(products::API_HOST) + "/appcast/hub-windows.xml");
}

TEST_F(Sparkle, AcceptsOnlyA44CharacterBase64Ed25519Point) {
  const std::string good = new_public_key();
  // 32 bytes are 11 groups of 3 (the last one short), so 11 × 4 = 44 characters, ending in one '='
  // of padding.
  ASSERT_EQ(good.size(), 44u);
  // A key whose base64 holds '+' or '/' has a URL-safe spelling that must be refused.
  std::string url_safe;
  // Draws keys until one holds '+' or '/', so the rewritten key ('-' and '_') always differs from
  // its standard spelling.
  while (url_safe.empty()) {
    const std::string k = new_public_key();
    if (k.find_first_of("+/") != std::string::npos) {
      url_safe = k;
      for (auto& ch : url_safe) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
    }
  }
  // 32 bytes that are not a point on the curve: y = 2 has no x.
  unsigned char off_curve[32] = {2};
  ASSERT_EQ(crypto_core_ed25519_is_valid_point(off_curve), 0);
  // base64(zeros, 33) is exactly 44 characters with no padding, because 33 = 11 × 3, so the "33
  // bytes" case has the right length but decodes to one byte too many.
  unsigned char zeros[33] = {};  // 32 of them: a point of small order
  struct Case {
    const char* name;
    std::string key;
    int want;
  } cases[] = {
      {"valid key", good, 1},
      {"built-in constant form", new_public_key(), 1},
      {"without padding", good.substr(0, 43), 0},
      {"one character more", good + "=", 0},
      {"URL-safe alphabet", url_safe, 0},
      {"a character outside base64", "*" + good.substr(1), 0},
      {"blank inside", good.substr(0, 20) + " " + good.substr(21), 0},
      {"not on the curve", base64(off_curve, 32), 0},
      {"small order", base64(zeros, 32), 0},
      {"33 bytes", base64(zeros, 33).substr(0, 44), 0},
      {"empty", "", 0},
  };
  // A refused key must leave the stored key empty, which the second check asserts; reset() before
  // each case keeps an earlier accepted key from showing through.
  for (const auto& c : cases) {
    reset();
    EXPECT_EQ(win_sparkle_set_eddsa_public_key(c.key.c_str()), c.want) << c.name;
    EXPECT_EQ(eddsa_public_key(), c.want ? c.key : "") << c.name;
  }
  // A null pointer is refused like any malformed key.
  EXPECT_EQ(win_sparkle_set_eddsa_public_key(nullptr), 0);
}

TEST_F(Sparkle, RecordsTheCallsInOrderAndTheUsersCheckSaysItIsUnavailable) {
  (void)test::LogCapture::get();
  const std::string key = new_public_key();
  win_sparkle_set_appcast_url(HUB_APPCAST_URL);
  (void)win_sparkle_set_eddsa_public_key(key.c_str());
  win_sparkle_init();
  win_sparkle_check_update_with_ui();
  win_sparkle_cleanup();
  // The recorded names must match the calls above, one for one and in the same order.
  EXPECT_EQ(calls(), (std::vector<std::string>{"win_sparkle_set_appcast_url",
                                               "win_sparkle_set_eddsa_public_key", "win_sparkle_init",
                                               "win_sparkle_check_update_with_ui", "win_sparkle_cleanup"}));
  EXPECT_EQ(appcast_url(), HUB_APPCAST_URL);
  EXPECT_EQ(eddsa_public_key(), key);
  // The update check with UI does not fail silently; it logs at INFO that self-update is not
  // available.
  EXPECT_TRUE(test::LogCapture::get().has_line("INFO", "BrindlecotHub",
                                               "self-update is not available on this system"));
}

}  // namespace
}  // namespace hub::sparkle
