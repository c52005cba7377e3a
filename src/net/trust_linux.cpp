// Certificates on Linux: libcurl's own trust store stands unless the environment names another.
#include "net/trust.h"

#include <optional>
#include <string>

#include "platform/environment.h"

namespace hub::net {

namespace {

// The variable's value; none when unset or empty.
std::optional<std::string> set_value(const char* name) {
  std::optional<std::string> v = platform::env_value(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

}  // namespace

bool apply_trust(CURL* easy) {
  bool ok = true;
  auto set = [&](CURLcode c) { ok = ok && c == CURLE_OK; };
  // libcurl keeps its own copy of every text option.
  if (const std::optional<std::string> file = set_value("SSL_CERT_FILE")) {
    set(curl_easy_setopt(easy, CURLOPT_CAINFO, file->c_str()));
    set(curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, file->c_str()));
  }
  if (const std::optional<std::string> dir = set_value("SSL_CERT_DIR")) {
    set(curl_easy_setopt(easy, CURLOPT_CAPATH, dir->c_str()));
    set(curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, dir->c_str()));
  }
  return ok;
}

}  // namespace hub::net
