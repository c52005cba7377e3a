// Certificates on Windows: Schannel verifies against the system's certificate store; nothing to set.
#include "net/trust.h"

namespace hub::net {

bool apply_trust(CURL*) {
  return true;
}

}  // namespace hub::net
