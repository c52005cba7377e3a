/*
 * Decodes base64 through libsodium and checks Ed25519 detached signatures with it. When libsodium
 * rejects a text, base64_problem rescans it to say why. Verification first checks that the key
 * decodes to a valid curve point and that the signature decodes to the right length. Only those
 * checks log; a mismatch just returns false.
 */
#include "signature/signature.h"

#include <sodium.h>

#include <cstddef>
#include <string>

#include "logging/log.h"
#include "text/unicode.h"

#ifndef HUB_ED25519_PUBLIC_KEY
#error "HUB_ED25519_PUBLIC_KEY must be defined by the build"
#endif

namespace hub {

extern const char BUILTIN_ED25519_PUBLIC_KEY[] = HUB_ED25519_PUBLIC_KEY;

namespace {

bool is_base64_char(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Why libsodium refused the text, in words.
std::string base64_problem(std::string_view text) {
  std::size_t data = 0;
  while (data < text.size() && is_base64_char(text[data])) ++data;
  for (std::size_t i = data; i < text.size(); ++i) {
    if (text[i] != '=') {
      const auto byte = static_cast<unsigned char>(text[i]);
      return "invalid byte " + std::to_string(byte) + " at offset " + std::to_string(i);
    }
  }
  // A lone fourth character carries fewer than eight bits, so data lengths such as 5 or 9 cannot
  // be valid.
  if (data % 4 == 1) return "invalid length";  // one character alone holds no whole byte
  const std::size_t padding = text.size() - data;
  // The padding must fill the last group of four. For example, 22 data characters need 2 '=' and
  // 24 need none.
  if (padding != (4 - data % 4) % 4) return "invalid padding";
  // With valid characters, length and padding, libsodium can only have rejected nonzero unused
  // bits in the last symbol.
  return "invalid last symbol (non-zero trailing bits)";
}

void ensure_sodium() {
  // The static is initialised once, thread-safely. A failed init stays failed and is fatal on
  // every call.
  static const bool ready = sodium_init() >= 0;
  if (!ready) log::fatal("libsodium could not be initialised");
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  ensure_sodium();
  // Every four characters give at most three bytes, and 3 more bytes are spare. A 44-character key
  // gets a 36-byte buffer.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  // No characters to ignore and no end pointer: the whole text must be base64 and nothing else.
  const int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                                   text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
  if (rc != 0) return make_error(base64_problem(text));
  out.resize(len);
  return out;
}

bool verify_download_signature(std::span<const unsigned char> bytes, std::string_view signature) {
  return verify_download_signature(bytes, signature, BUILTIN_ED25519_PUBLIC_KEY);
}

bool verify_download_signature(std::span<const unsigned char> bytes, std::string_view signature,
                               std::string_view public_key) {
  ensure_sodium();
  auto key = decode_base64(public_key);
  // The key must decode to exactly crypto_sign_PUBLICKEYBYTES and be a valid Ed25519 point before
  // any signature is checked.
  if (!key || key->size() != crypto_sign_PUBLICKEYBYTES ||
      crypto_core_ed25519_is_valid_point(reinterpret_cast<const unsigned char*>(key->data())) != 1) {
    log::error(log::TARGET_SIGNATURE, "bundled Ed25519 public key is invalid");
    return false;
  }
  // Surrounding white space of the signature is ignored; inner characters still go through the
  // strict decoder.
  auto sig = decode_base64(text::trim_ws(signature));
  if (!sig) {
    log::error(log::TARGET_SIGNATURE, "failed to decode edSignature: {}", sig.error());
    return false;
  }
  if (sig->size() != crypto_sign_BYTES) {
    log::error(log::TARGET_SIGNATURE, "edSignature has unexpected length");
    return false;
  }
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()), bytes.data(),
                                     bytes.size(), reinterpret_cast<const unsigned char*>(key->data())) == 0;
}

}  // namespace hub
