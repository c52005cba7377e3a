// The thread's locale on Linux: uselocale() with one C.UTF-8 locale object for the whole process.

#include "platform/utf8_locale.h"

#include <locale.h>

namespace hub::platform {

namespace {

// Made once and kept: uselocale() needs the object for as long as any thread uses it.
locale_t utf8_locale() noexcept {
  static const locale_t made = ::newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return made;
}

}  // namespace

Utf8Locale::Utf8Locale() noexcept {
  // Without the C.UTF-8 locale (a C library that has none) the thread keeps its locale.
  if (const locale_t utf8 = utf8_locale(); utf8 != static_cast<locale_t>(0)) previous_ = ::uselocale(utf8);
}

Utf8Locale::~Utf8Locale() {
  if (previous_ != nullptr) ::uselocale(static_cast<locale_t>(previous_));
}

}  // namespace hub::platform
