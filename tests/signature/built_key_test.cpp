// A Hub built with another public key (here: RFC 8032's first test key) verifies, without being handed
// any key, files signed with that key's secret, and nothing signed with another key.

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "signature/signature.h"

namespace hub {
namespace {

std::string signature_of(const std::vector<unsigned char>& bytes, const unsigned char* sk) {
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, bytes.data(), bytes.size(), sk);
  char text[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
  return text;
}

TEST(BuiltWithAnotherKey, VerifiesWhatThatKeysSecretSigned) {
  ASSERT_GE(sodium_init(), 0);
  EXPECT_STREQ(BUILTIN_ED25519_PUBLIC_KEY, "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");

  unsigned char seed[crypto_sign_SEEDBYTES];
  ASSERT_EQ(
      sodium_hex2bin(seed, sizeof seed, "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
                     64, nullptr, nullptr, nullptr),
      0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, seed);

  std::vector<unsigned char> file(1 << 20);
  randombytes_buf(file.data(), file.size());
  EXPECT_TRUE(verify_download_signature(file, signature_of(file, sk)));

  unsigned char other_pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char other_sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(other_pk, other_sk);
  EXPECT_FALSE(verify_download_signature(file, signature_of(file, other_sk)));
}

}  // namespace
}  // namespace hub
