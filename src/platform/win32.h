#pragma once
// Helpers shared by the Windows implementation of the OS layer (only *_windows.cpp sources include
// this). Windows speaks UTF-16; the Hub's texts are UTF-8.

#include <string>
#include <string_view>

namespace hub::platform::win32 {

// UTF-8 to UTF-16; each invalid sequence becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8; each unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view wide);

// The system's text for a Windows error code, with the code: "Access denied. (error 5)".
std::string error_text(unsigned long code);
// The same for GetLastError().
std::string last_error_text();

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
