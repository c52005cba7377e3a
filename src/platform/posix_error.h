#pragma once
// The system's text for an errno value, for the Linux implementations (posix_error_linux.cpp).

#include <string>

namespace hub::platform {

// Thread-safe; "unknown error" when the system has no text.
std::string errno_text(int err);

}  // namespace hub::platform
