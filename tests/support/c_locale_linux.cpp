/*
 * Switches the process to the C locale with setlocale and the calling thread with uselocale, and
 * the destructor restores both.
 */
#include <locale.h>

#include <clocale>

#include "support/c_locale.h"

namespace hub::test {

CLocale::CLocale() {
  // A null locale argument only queries the current name, which the destructor passes back to
  // setlocale.
  const char* process = std::setlocale(LC_ALL, nullptr);
  process_ = process != nullptr ? process : "C";
  std::setlocale(LC_ALL, "C");
  // A thread's own locale takes precedence over the global one, so it is set too. When newlocale
  // fails, c_ stays null and the destructor restores only the process locale.
  const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (c == static_cast<locale_t>(0)) return;
  c_ = c;
  thread_ = ::uselocale(c);
}

CLocale::~CLocale() {
  if (c_ != nullptr) {
    ::uselocale(static_cast<locale_t>(thread_));
    ::freelocale(static_cast<locale_t>(c_));
  }
  std::setlocale(LC_ALL, process_.c_str());
}

}  // namespace hub::test
