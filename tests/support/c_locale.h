#pragma once
// The C locale for the process and for the calling thread while it lives, as a user without LANG (or
// with LANG=C) runs the Hub: Qt's setlocale(LC_ALL, "") then leaves the C locale, which knows no
// character beyond ASCII. Both come back when it ends.

#include <locale.h>

#include <clocale>
#include <string>

namespace hub::test {

class CLocale {
 public:
  CLocale() {
    const char* process = std::setlocale(LC_ALL, nullptr);
    process_ = process != nullptr ? process : "C";
    std::setlocale(LC_ALL, "C");
    c_ = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    thread_ = ::uselocale(c_);
  }
  ~CLocale() {
    ::uselocale(thread_);
    ::freelocale(c_);
    std::setlocale(LC_ALL, process_.c_str());
  }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;

 private:
  std::string process_;
  locale_t c_;
  locale_t thread_;
};

}  // namespace hub::test
