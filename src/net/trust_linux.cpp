// Certificates on Linux: libcurl's own trust store stands unless the environment names another.
#include "net/trust.h"

#include <optional>
#include <string>

#include "platform/environment.h"

namespace hub::net {

bool apply_trust(CURL* easy) {
  bool ok = true;
  auto set = [&](CURLcode c) { ok = ok && c == CURLE_OK; };
  // libcurl keeps its own copy of every text option.
  if (const std::optional<std::string> file = platform::env_value_set("SSL_CERT_FILE")) {
    set(curl_easy_setopt(easy, CURLOPT_CAINFO, file->c_str()));
    set(curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, file->c_str()));
  }
  if (const std::optional<std::string> dir = platform::env_value_set("SSL_CERT_DIR")) {
    set(curl_easy_setopt(easy, CURLOPT_CAPATH, dir->c_str()));
    set(curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, dir->c_str()));
  }
  return ok;
}

}  // namespace hub::net
