#pragma once
// The C locale for the process and for the calling thread while it lives, as a user without LANG (or
// with LANG=C) runs the Hub: Qt's setlocale(LC_ALL, "") then leaves the C locale, which knows no
// character beyond ASCII. Both come back when it ends. The system's part is in c_locale_linux.cpp
// (setlocale and the thread's own locale) and c_locale_windows.cpp (the C runtime's setlocale).

#include <string>

namespace hub::test {

class CLocale {
 public:
  CLocale();
  ~CLocale();
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;

 private:
  std::string process_;     // the process's locale before
  void* c_ = nullptr;       // the thread's C locale object (Linux)
  void* thread_ = nullptr;  // the thread's locale before (Linux)
};

}  // namespace hub::test
