// Ed25519 checks of whole files: the RFC 8032 test vectors, strict base64, and the signature texts an
// appcast can carry, with key pairs made here.

#include "signature/signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace hub {
namespace {

using test::LogCapture;

// The empty case returns before sodium_hex2bin because TEST 1 has an empty message. The vector is
// then shrunk to the length that was actually decoded.
std::vector<unsigned char> unhex(std::string_view hex) {
  std::vector<unsigned char> out(hex.size() / 2);
  if (out.empty()) return out;
  std::size_t len = 0;
  EXPECT_EQ(sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &len, nullptr), 0);
  out.resize(len);
  return out;
}

// sodium_base64_ENCODED_LEN counts the terminating NUL, so the buffer is one byte longer than the
// text. A 64-byte signature gives 88 characters plus the NUL, which resize drops.
std::string b64(const unsigned char* data, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the NUL
  return out;
}
std::string b64(const std::vector<unsigned char>& v) {
  return b64(v.data(), v.size());
}

// Counts how often the signature logger's name appears in everything captured so far. Tests take
// this count before and after a call to assert that the call logged exactly zero lines or exactly
// one.
std::size_t signature_lines() {
  const std::string text = LogCapture::get().text();
  std::size_t n = 0;
  for (auto at = text.find("BrindlecotHub::signature"); at != std::string::npos;
       at = text.find("BrindlecotHub::signature", at + 1))
    ++n;
  return n;
}

// RFC 8032, section 7.1.
struct Vector {
  const char* name;
  const char* secret;
  const char* public_key;
  const char* message;
  const char* signature;
};
// Each field is hex. The secret is the 32-byte seed, which crypto_sign_seed_keypair expands into
// the 64-byte secret key.
const Vector RFC8032[] = {
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
     "0595bbe24655141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
     "eb4302aeeb00d291612bb0c00"},
    {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e"
     "9716ed28dc027beceea1ec40a"},
    {"TEST SHA(abc)", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d442"
     "3643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179"
     "c138ac17ad9bef1177331a704"},
};

// libsodium is initialised once for the suite, and the log capture is created before any test
// counts lines in it.
class Signatures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_GE(sodium_init(), 0);
    (void)LogCapture::get();
  }
};

TEST_F(Signatures, Rfc8032VectorsVerifyAndAlteredCopiesDoNot) {
  for (const Vector& v : RFC8032) {
    SCOPED_TRACE(v.name);
    const auto secret = unhex(v.secret);
    const auto pk = unhex(v.public_key);
    const auto message = unhex(v.message);
    const auto sig = unhex(v.signature);
    // The vector as the RFC prints it: the key pair of the secret, and its deterministic signature.
    unsigned char derived_pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // Checks the vector itself first: the seed must derive the printed public key, and Ed25519
    // signing is deterministic, so signing again must reproduce the printed signature byte for
    // byte.
    ASSERT_EQ(crypto_sign_seed_keypair(derived_pk, sk, secret.data()), 0);
    ASSERT_EQ(std::vector<unsigned char>(derived_pk, derived_pk + 32), pk);
    unsigned char made[crypto_sign_BYTES];
    crypto_sign_detached(made, nullptr, message.data(), message.size(), sk);
    ASSERT_EQ(std::vector<unsigned char>(made, made + 64), sig);

    EXPECT_TRUE(verify_download_signature(message, b64(sig), b64(pk)));

    // The count is taken here so that the failed checks below can be shown to log nothing.
    const std::size_t lines = signature_lines();
    auto longer = message;
    longer.push_back(0);
    EXPECT_FALSE(verify_download_signature(longer, b64(sig), b64(pk)));
    // Skipped for TEST 1, where the message is empty and back() has no byte to flip.
    if (!message.empty()) {
      auto flipped = message;
      flipped.back() ^= 0x01;
      EXPECT_FALSE(verify_download_signature(flipped, b64(sig), b64(pk)));
    }
    // Flips the top bit of the first and last byte of each 32-byte half of the signature, R (0 and
    // 31) and S (32 and 63).
    for (std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63}}) {
      auto bad = sig;
      bad[at] ^= 0x80;
      EXPECT_FALSE(verify_download_signature(message, b64(bad), b64(pk))) << "signature byte " << at;
    }
    // Takes the public key of the next vector and wraps around at the end: for TEST SHA(abc), at
    // index 3, (3 + 1) % 4 = 0 picks TEST 1's key.
    auto other_key = unhex(RFC8032[(&v - RFC8032 + 1) % std::size(RFC8032)].public_key);
    EXPECT_FALSE(verify_download_signature(message, b64(sig), b64(other_key)));
    // A signature that simply does not match is not logged.
    EXPECT_EQ(signature_lines(), lines);
  }
}

// decode_base64 takes only the standard alphabet with exact padding and canonical trailing bits.
// Error offsets are zero-based positions in the text, so the blank in "Zm 9v" is at offset 2, and
// anything after the padding fails at its own position.
TEST_F(Signatures, StrictBase64) {
  struct Case {
    const char* text;
    bool ok;
    const char* bytes_or_error;
  } cases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"+/+/", true, "\xfb\xff\xbf"},
      {"Zg", false, "invalid padding"},  // padding is required
      {"Zg=", false, "invalid padding"},
      {"Zg===", false, "invalid padding"},
      {"Zm9v====", false, "invalid padding"},
      {"Zh==", false, "invalid last symbol (non-zero trailing bits)"},  // not the canonical "Zg=="
      {"Zm9=", false, "invalid last symbol (non-zero trailing bits)"},
      {"Z===", false, "invalid length"},
      {"Zm 9v", false, "invalid byte 32 at offset 2"},
      {"Zm9v\n", false, "invalid byte 10 at offset 4"},
      {"-_-_", false, "invalid byte 45 at offset 0"},  // the URL-safe alphabet is not accepted
      {"Zg==Zg==", false, "invalid byte 90 at offset 4"},
  };
  for (const Case& c : cases) {
    auto r = decode_base64(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r.value(), c.bytes_or_error) << c.text;
    } else {
      EXPECT_EQ(r.error(), c.bytes_or_error) << c.text;
    }
  }
}

// Each test gets a fresh random key pair and a 100000-byte random file. sign and key return base64
// texts in the form the three-argument verify_download_signature takes.
class MadeKeyPair : public Signatures {
 protected:
  void SetUp() override {
    crypto_sign_keypair(pk_, sk_);
    file_.resize(100000);
    randombytes_buf(file_.data(), file_.size());
  }
  std::string sign(const std::vector<unsigned char>& bytes) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, bytes.data(), bytes.size(), sk_);
    return b64(sig, sizeof sig);
  }
  std::string key() const { return b64(pk_, sizeof pk_); }

  unsigned char pk_[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk_[crypto_sign_SECRETKEYBYTES];
  std::vector<unsigned char> file_;
};

// sixty_five is the real signature with one zero byte appended, so it decodes cleanly but has the
// wrong length.
TEST_F(MadeKeyPair, SignatureTextsAsAnAppcastCarriesThem) {
  const std::string good = sign(file_);
  unsigned char raw[crypto_sign_BYTES];
  crypto_sign_detached(raw, nullptr, file_.data(), file_.size(), sk_);
  std::vector<unsigned char> sixty_five(raw, raw + 64);
  sixty_five.push_back(0);

  // Surrounding whitespace, including no-break and ideographic spaces, is trimmed before decoding.
  // An empty text is reported as a length error, not a decode error. The inner line break is
  // reported at offset 40, its index in the trimmed text. good is 88 characters ending in two pad
  // signs, so dropping two leaves 86 and fails on padding.
  struct Case {
    std::string name;
    std::string signature;
    bool valid;
    std::string logged;  // the ERROR line under BrindlecotHub::signature, or none
  } cases[] = {
      {"as signed", good, true, ""},
      {"blanks and line breaks around it", "\n  \t" + good + " \r\n", true, ""},
      {"no-break and ideographic spaces around it", "\u00a0" + good + "\u3000", true, ""},
      {"63 bytes", b64(raw, 63), false, "edSignature has unexpected length"},
      {"65 bytes", b64(sixty_five), false, "edSignature has unexpected length"},
      {"empty", "", false, "edSignature has unexpected length"},
      {"a line break inside", good.substr(0, 40) + "\n" + good.substr(40), false,
       "failed to decode edSignature: invalid byte 10 at offset 40"},
      {"padding missing", good.substr(0, good.size() - 2), false,
       "failed to decode edSignature: invalid padding"},
  };
  // A failing case must add exactly one logged line and a passing case none, and the logged line
  // must match the expected text.
  for (const Case& c : cases) {
    const std::size_t lines = signature_lines();
    EXPECT_EQ(verify_download_signature(file_, c.signature, key()), c.valid) << c.name;
    if (c.logged.empty()) {
      EXPECT_EQ(signature_lines(), lines) << c.name;
    } else {
      EXPECT_EQ(signature_lines(), lines + 1) << c.name;
      EXPECT_TRUE(LogCapture::get().has_line("ERROR", "BrindlecotHub::signature", c.logged)) << c.name;
    }
  }
}

// A signature of other bytes, a file with one bit flipped in the middle, and a file one byte short
// all fail, and none of them is logged.
TEST_F(MadeKeyPair, OtherBytesOrATamperedFileFailWithoutALogLine) {
  const std::size_t lines = signature_lines();
  std::vector<unsigned char> other(file_.size());
  randombytes_buf(other.data(), other.size());
  EXPECT_FALSE(verify_download_signature(file_, sign(other), key()));
  auto tampered = file_;
  tampered[tampered.size() / 2] ^= 0x20;
  EXPECT_FALSE(verify_download_signature(tampered, sign(file_), key()));
  auto cut = file_;
  cut.pop_back();
  EXPECT_FALSE(verify_download_signature(cut, sign(file_), key()));
  EXPECT_EQ(signature_lines(), lines);
}

// Each unusable key is logged once: text that is not base64, 31 decoded bytes, 32 bytes that are
// not a curve point, and an empty text.
TEST_F(MadeKeyPair, AnUnusableKeyIsReportedAndVerifiesNothing) {
  const std::string sig = sign(file_);
  std::vector<unsigned char> short_key(pk_, pk_ + 31);
  // Decodes to 32 bytes that are not a point of the curve (y = 2 has no x).
  std::vector<unsigned char> not_a_point(32, 0);
  not_a_point[0] = 2;
  for (const std::string& bad :
       {std::string("not base64!"), b64(short_key), b64(not_a_point), std::string()}) {
    const std::size_t lines = signature_lines();
    EXPECT_FALSE(verify_download_signature(file_, sig, bad)) << bad;
    EXPECT_EQ(signature_lines(), lines + 1) << bad;
  }
  EXPECT_TRUE(LogCapture::get().has_line("ERROR", "BrindlecotHub::signature",
                                         "bundled Ed25519 public key is invalid"));
}

// The two-argument form checks against BUILTIN_ED25519_PUBLIC_KEY, which must equal the key
// configured for the test build.
TEST_F(MadeKeyPair, TheBuiltInKeyIsTheConfiguredOne) {
  EXPECT_STREQ(BUILTIN_ED25519_PUBLIC_KEY, HUB_TEST_CONFIGURED_KEY);
  // The built-in key is not ours: our signature does not pass under it.
  EXPECT_FALSE(verify_download_signature(file_, sign(file_)));
}

}  // namespace
}  // namespace hub
