#pragma once
// The Windows form of tests/support/c_locale.h: the C runtime's "C" locale for the process while it
// lives (where a Windows program starts; the thread follows it), given back when it ends.

#include <clocale>
#include <string>

namespace hub::test {

class CLocale {
 public:
  CLocale() {
    const char* process = std::setlocale(LC_ALL, nullptr);
    process_ = process != nullptr ? process : "C";
    std::setlocale(LC_ALL, "C");
  }
  ~CLocale() { std::setlocale(LC_ALL, process_.c_str()); }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;

 private:
  std::string process_;
};

}  // namespace hub::test
