#pragma once
// Inside the self-update hook: the record of what the hook has been told (sparkle.cpp), written by the
// system's own calls (sparkle_<system>.cpp).

namespace hub::sparkle::detail {

// Appends the call's name to calls().
void record_call(const char* name);
// Records the call win_sparkle_set_appcast_url and keeps the feed URL (null as empty).
void record_appcast_url(const char* url);
// Keeps the accepted key (null as empty).
void keep_key(const char* key);

// What reset() forgets besides the record; defined by the system's source.
void forget_system_state();

}  // namespace hub::sparkle::detail
