#pragma once
// Helpers shared by the Windows implementation of the OS layer (only *_windows.cpp sources include
// this). Windows speaks UTF-16; the Hub's texts are UTF-8.

#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace hub::platform::win32 {

// UTF-8 to UTF-16; each invalid sequence becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8; each unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view wide);

// The system's text for a Windows error code, with the code: "Access denied. (error 5)".
std::string error_text(unsigned long code);
// The same for GetLastError().
std::string last_error_text();

// spawn_process, also giving the Windows error code of a failed start (ERROR_SUCCESS otherwise), for
// callers that tell one failure from another (ERROR_ELEVATION_REQUIRED).
Result<ChildProcess> spawn_child(const std::vector<std::string>& argv, SpawnOptions options,
                                 unsigned long& error_code);

// The system's own Windows folder (GetSystemWindowsDirectoryW: on a Remote Desktop session host the
// shared one, never a user's private copy) and the system folder (GetSystemDirectoryW), at whatever
// length the system gives them; empty when it gives none. The system programs the Hub starts are
// named by their full paths under these, never looked up by name.
std::wstring windows_directory();
std::wstring system_directory();

// The text cut to at most `units` UTF-16 units, never between the two halves of a surrogate pair (for
// the fixed-size text fields of Windows structures, which also need room for the terminating NUL).
std::wstring fit_units(std::wstring_view text, std::size_t units);

// UTF-16 to UTF-8 keeping what is not valid: an unpaired surrogate becomes its three-byte form, which
// no UTF-8 check accepts, so a caller can still tell that the text was not valid Unicode.
std::string narrow_keeping_invalid(std::wstring_view wide);

// A security descriptor that gives the current user (and the system) full access and nobody else any,
// inherited by what is created inside a folder, for objects that must stay private. get() is null when
// it could not be built (the object then gets the default access of its folder).
class PrivateDescriptor {
 public:
  PrivateDescriptor();
  ~PrivateDescriptor();
  PrivateDescriptor(const PrivateDescriptor&) = delete;
  PrivateDescriptor& operator=(const PrivateDescriptor&) = delete;
  void* get() const noexcept { return sd_; }

 private:
  void* sd_ = nullptr;
};

// Kernel handles keep their meaning in 32 bits (Windows keeps them there for 32-bit processes), so an
// int field can carry one: the handle's low 32 bits, sign-extended back.
inline int handle_to_int(void* h) noexcept {
  return static_cast<int>(reinterpret_cast<long long>(h));
}
inline void* int_to_handle(int v) noexcept {
  return reinterpret_cast<void*>(static_cast<long long>(v));
}

// Initialises COM for the calling thread as a single-threaded apartment (without OLE 1 DDE) for the
// scope, as the shell's functions ask; a thread that already has another apartment keeps it.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_ = false;
};

}  // namespace hub::platform::win32
