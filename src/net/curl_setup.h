#pragma once
// libcurl as both of the Hub's clients use it (the shared HTTP client and the crash-report client):
// one process-wide initialisation, certificates and proxies taken from the environment in one way, set
// again for every redirect hop from that hop's own URL, and sockets that no child process inherits.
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

// Makes writes to a peer that has gone fail with EPIPE instead of ending the process.
void ignore_broken_pipes();

// Initialises libcurl once per process (opening it, late_libs/late_library.h); later calls give the
// first one's outcome. Ignores broken pipes too.
bool init_curl();

// The proxy the environment names for url's scheme ("" for none, and for schemes other than http and
// https). Whether url's host is exempt (no_proxy) is not looked at here.
std::string proxy_for(std::string_view url);

// Sets the certificate and proxy options of an easy handle for a request to url. False when libcurl
// refused an option.
bool apply_tls_and_proxy(CURL* easy, std::string_view url);

// Makes the handle open its connections' sockets so that no child process inherits them (made that way
// at once, not marked afterwards). False when libcurl refused the option.
bool keep_sockets_from_children(CURL* easy);

}  // namespace hub::net
