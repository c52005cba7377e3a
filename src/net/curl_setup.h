#pragma once
// libcurl as both of the Hub's clients use it (the shared HTTP client and the crash-report client):
// one process-wide initialisation, and certificates and proxies taken from the environment in one way,
// set again for every redirect hop from that hop's own URL.
//
// Certificates (net/trust.h): on Linux the system trust store, or SSL_CERT_FILE / SSL_CERT_DIR when set;
// on Windows the system's certificate store alone; for the server and for an https proxy alike. Proxies: for
// an http URL http_proxy, else HTTP_PROXY; for an https URL https_proxy, else HTTPS_PROXY; when that names
// none, all_proxy, else ALL_PROXY. Hosts that no_proxy (else NO_PROXY) lists go direct. A variable set to an
// empty value counts as unset.

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace hub::net {

// Initialises libcurl once per process; later calls give the first one's outcome. Also makes writes to
// a peer that has gone fail with EPIPE instead of ending the process.
bool init_curl();

// The proxy the environment names for url's scheme ("" for none, and for schemes other than http and
// https). Whether url's host is exempt (no_proxy) is not looked at here.
std::string proxy_for(std::string_view url);

// Sets the certificate and proxy options of an easy handle for a request to url. False when libcurl
// refused an option.
bool apply_tls_and_proxy(CURL* easy, std::string_view url);

}  // namespace hub::net
