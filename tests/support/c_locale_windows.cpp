#include <clocale>

#include "support/c_locale.h"

namespace hub::test {

// The C runtime's threads follow the process's locale (no per-thread locale is in use).
CLocale::CLocale() {
  const char* process = std::setlocale(LC_ALL, nullptr);
  process_ = process != nullptr ? process : "C";
  std::setlocale(LC_ALL, "C");
}

CLocale::~CLocale() {
  std::setlocale(LC_ALL, process_.c_str());
}

}  // namespace hub::test
