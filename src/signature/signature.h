#pragma once
// Ed25519 (RFC 8032) signatures over whole downloaded files, with keys and signatures written as
// RFC 4648 base64 text.

#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace hub {

// The Ed25519 public key built into the Hub: the build setting HUB_ED25519_PUBLIC_KEY, 44 characters of
// standard base64 that decode to 32 bytes. The installer check and the self-update hook use it.
extern const char BUILTIN_ED25519_PUBLIC_KEY[];

// Strict standard base64: only the characters A-Z, a-z, 0-9, '+' and '/', '=' padding up to a multiple
// of four characters (required), and the unused low bits of the last data character zero, so every byte
// string has exactly one accepted text. The error says what is wrong with the text.
Result<std::string> decode_base64(std::string_view text);

// Whether `signature` (base64 of 64 bytes; white space around it is ignored) is an Ed25519 signature
// of exactly these bytes under the built-in key. Problems with the key or the signature text are
// logged at ERROR under BrindlecotHub::signature; a signature that simply does not match is not.
bool verify_download_signature(std::span<const unsigned char> bytes, std::string_view signature);
// The same check under another public key, given as base64 text.
bool verify_download_signature(std::span<const unsigned char> bytes, std::string_view signature,
                               std::string_view public_key);

}  // namespace hub
