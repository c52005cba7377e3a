#pragma once
// Which certificates an easy handle trusts, for the server and for an https proxy alike. Linux
// (OpenSSL): libcurl's own store, or the file SSL_CERT_FILE and the hashed folder SSL_CERT_DIR name when
// set, as OpenSSL's tools take them. Windows (Schannel): the system's certificate store, as every
// Windows program trusts; OpenSSL's variables mean nothing there, and Schannel takes no certificate
// folder at all (libcurl refuses one). (trust_linux.cpp, trust_windows.cpp)

#include <curl/curl.h>

namespace hub::net {

// False when libcurl refused an option.
bool apply_trust(CURL* easy);

}  // namespace hub::net
