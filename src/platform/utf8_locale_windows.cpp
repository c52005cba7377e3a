// The thread's locale on Windows: left as it is. Paths and names reach libraries in UTF-16 there
// (libarchive's wide-character calls; libcurl converts host names from UTF-8 itself).

#include "platform/utf8_locale.h"

namespace hub::platform {

Utf8Locale::Utf8Locale() noexcept = default;

Utf8Locale::~Utf8Locale() = default;

}  // namespace hub::platform
