#pragma once
// Text conversions of the C library that follow the user's locale. Qt calls setlocale(LC_ALL, ""),
// which with LANG unset (or LANG=C) leaves the C locale: it knows no character beyond ASCII, and
// libraries that convert names through it then fail on every other one (libarchive's entry names,
// libcurl's international host names).

namespace hub::platform {

// While it lives, the calling thread's C library works in the C.UTF-8 locale (multibyte text is UTF-8;
// numbers, messages and the rest as in the C locale), whatever the process's locale; the thread's own
// locale comes back when it ends. Scopes nest. Windows: nothing changes, since the Hub hands names to
// libraries in UTF-16 there.
class Utf8Locale {
 public:
  Utf8Locale() noexcept;
  ~Utf8Locale();
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  void* previous_ = nullptr;  // the thread's locale before (Linux)
};

}  // namespace hub::platform
