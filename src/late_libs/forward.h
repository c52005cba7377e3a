#pragma once
// HUB_LATE_FORWARD: the body of one forwarder (late_library.h).

#include "late_libs/late_library.h"

// Defines the C function NAME with the library's own declaration of it: the first call looks NAME up in
// LIBRARY (a LateLibrary); every call passes ARGS on, or gives FAILED when the library is not there.
// Forwarders are hidden, so that the library's own calls of its functions stay inside it.
#define HUB_LATE_FORWARD(LIBRARY, RET, NAME, PARAMS, ARGS, FAILED)                       \
  extern "C" __attribute__((visibility("hidden"))) RET NAME PARAMS {                     \
    static const auto real = reinterpret_cast<decltype(&NAME)>((LIBRARY).symbol(#NAME)); \
    if (real == nullptr) return FAILED;                                                  \
    return real ARGS;                                                                    \
  }
