// The self-update hook on Windows: the five calls go to WinSparkle.dll when it is installed beside the
// Hub. The library is loaded at the first call, from the Hub's own folder or the system folder only
// (never from the working folder or PATH), and only when it has all five functions. Without it the
// calls are only recorded, the hook checks the key itself, and the user's update check says that
// self-update is not available.

#include "sparkle/sparkle.h"

#include <windows.h>

#include <mutex>

#include "logging/log.h"
#include "sparkle/sparkle_record.h"

namespace hub::sparkle {

namespace {

using SetTextFn = void(__cdecl*)(const char*);
using SetKeyFn = int(__cdecl*)(const char*);
using VoidFn = void(__cdecl*)();

struct Library {
  HMODULE module = nullptr;
  SetTextFn set_appcast_url = nullptr;
  SetKeyFn set_eddsa_public_key = nullptr;
  VoidFn init = nullptr;
  VoidFn check_update_with_ui = nullptr;
  VoidFn cleanup = nullptr;
};

// The library, once looked for; the record of the calls is kept apart (sparkle.cpp).
struct State {
  std::mutex mutex;
  bool looked = false;
  Library library;
};

State& state() {
  static State s;
  return s;
}

template <class Fn>
Fn function(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// The library, loaded on first use (call with the state locked).
const Library& library(State& s) {
  if (s.looked) return s.library;
  s.looked = true;
  HMODULE module = ::LoadLibraryExW(L"WinSparkle.dll", nullptr,
                                    LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return s.library;
  Library lib;
  lib.module = module;
  lib.set_appcast_url = function<SetTextFn>(module, "win_sparkle_set_appcast_url");
  lib.set_eddsa_public_key = function<SetKeyFn>(module, "win_sparkle_set_eddsa_public_key");
  lib.init = function<VoidFn>(module, "win_sparkle_init");
  lib.check_update_with_ui = function<VoidFn>(module, "win_sparkle_check_update_with_ui");
  lib.cleanup = function<VoidFn>(module, "win_sparkle_cleanup");
  if (lib.set_appcast_url == nullptr || lib.set_eddsa_public_key == nullptr || lib.init == nullptr ||
      lib.check_update_with_ui == nullptr || lib.cleanup == nullptr) {
    ::FreeLibrary(module);  // not the library we know
    return s.library;
  }
  s.library = lib;
  return s.library;
}

// Records the call and gives the library's function, null without the library. The library itself is
// called outside the lock: the update check shows a window and returns at once, cleanup waits for the
// library's own thread.
template <class Fn>
Fn record(const char* name, Fn Library::*member) {
  detail::record_call(name);
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return library(s).*member;
}

}  // namespace

void win_sparkle_set_appcast_url(const char* url) {
  detail::record_appcast_url(url);
  SetTextFn forward = nullptr;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    forward = library(s).set_appcast_url;
  }
  if (forward != nullptr) forward(url);
}

int win_sparkle_set_eddsa_public_key(const char* pubkey) {
  // The library checks the key itself (44 characters of base64 for a valid Ed25519 point), and its
  // answer is the hook's. Without the library the hook checks the key the same way, as on a system that
  // has no self-update library: an absent library is not a refused key.
  const SetKeyFn forward = record("win_sparkle_set_eddsa_public_key", &Library::set_eddsa_public_key);
  const int accepted = forward != nullptr ? forward(pubkey) : detail::is_ed25519_public_key(pubkey) ? 1 : 0;
  if (accepted == 1) detail::keep_key(pubkey);
  return accepted == 1 ? 1 : 0;
}

void win_sparkle_init() {
  if (const VoidFn forward = record("win_sparkle_init", &Library::init)) forward();
}

void win_sparkle_check_update_with_ui() {
  if (const VoidFn forward = record("win_sparkle_check_update_with_ui", &Library::check_update_with_ui)) {
    forward();
    return;
  }
  log::info(log::TARGET_HUB, "self-update is not available on this system");
}

void win_sparkle_cleanup() {
  if (const VoidFn forward = record("win_sparkle_cleanup", &Library::cleanup)) forward();
}

namespace detail {

void forget_system_state() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // The library is looked for again at the next call.
  if (s.library.module != nullptr) ::FreeLibrary(s.library.module);
  s.library = Library{};
  s.looked = false;
}

}  // namespace detail

}  // namespace hub::sparkle
