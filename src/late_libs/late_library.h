#pragma once
// Shared libraries opened the first time one of their functions is called.
//
// libcurl and libarchive bring some twenty libraries with them (TLS, compression, directory services),
// and the dynamic linker would load and relocate them all before main. The Hub needs neither before its
// window is on screen, so on Linux its programs do not link them: the forwarders beside this header
// (curl_functions_linux.cpp, archive_functions_linux.cpp) define the libraries' functions the Hub calls,
// with the libraries' own declarations, and each forwarder's first call opens its library and looks the
// function up. Callers include <curl/curl.h> and <archive.h> as usual and are not aware of it.
//
// When a library can't be opened, a function that creates something fails the way the library's own
// function fails (a null handle, an error code, an error text), so callers report it like any other
// failure; the remaining functions are only ever called with what those created.

#include <mutex>
#include <string>

namespace hub::late_libs {

class LateLibrary {
 public:
  // file_name: the library's file name as the system's loader looks it up, e.g. "libcurl.so.4".
  explicit constexpr LateLibrary(const char* file_name) noexcept : file_name_(file_name) {}
  LateLibrary(const LateLibrary&) = delete;
  LateLibrary& operator=(const LateLibrary&) = delete;

  // The address of the function `name`; nullptr when the library can't be opened or lacks it. The first
  // call opens the library (once, whichever thread comes first; the others wait for it). Thread-safe.
  void* symbol(const char* name) noexcept;

  // Opens the library now, if it is not yet open; false when it can't be opened.
  bool open() noexcept;

  // Why the library could not be opened: the loader's text once open() (or symbol()) failed, "" otherwise.
  std::string error() const;

 private:
  // No member needs a constructor that runs at start-up (the forwarders' libraries are constinit), so
  // the loader's text is kept in a fixed buffer, cut to fit.
  const char* file_name_;
  std::once_flag once_;
  void* handle_ = nullptr;
  char error_[256] = {};
};

}  // namespace hub::late_libs
