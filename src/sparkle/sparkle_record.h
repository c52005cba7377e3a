#pragma once
// Inside the self-update hook: the record of what the hook has been told (sparkle.cpp), written by the
// system's own calls (sparkle_<system>.cpp).

namespace hub::sparkle::detail {

// True when the text is 44 characters of standard base64 for 32 bytes that are a valid Ed25519 point:
// the hook's own check of a key where no self-update library checks it.
bool is_ed25519_public_key(const char* text);

// Appends the call's name to calls().
void record_call(const char* name);
// Records the call win_sparkle_set_appcast_url and keeps the feed URL (null as empty).
void record_appcast_url(const char* url);
// Keeps the accepted key (null as empty).
void keep_key(const char* key);

// What reset() forgets besides the record; defined by the system's source.
void forget_system_state();

}  // namespace hub::sparkle::detail
