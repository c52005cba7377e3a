#include "platform/posix_error.h"

#include <cstring>

namespace hub::platform {

std::string errno_text(int err) {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = ::strerror_r(err, buf, sizeof buf);
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

}  // namespace hub::platform
