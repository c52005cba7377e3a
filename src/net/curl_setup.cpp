#include "net/curl_setup.h"

#include <csignal>
#include <cstdlib>
#include <mutex>

namespace hub::net {

namespace {

// The variable's value; nullptr when unset or empty.
const char* env_value(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

const char* first_set(const char* lower, const char* upper) {
  const char* v = env_value(lower);
  return v != nullptr ? v : env_value(upper);
}

bool has_scheme(std::string_view url, std::string_view scheme) {
  if (url.size() < scheme.size() + 3 || url.substr(scheme.size(), 3) != "://") return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

}  // namespace

void ignore_broken_pipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

bool init_curl() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    ignore_broken_pipes();
    ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return ok;
}

std::string proxy_for(std::string_view url) {
  const char* proxy = nullptr;
  if (has_scheme(url, "http")) {
    proxy = first_set("http_proxy", "HTTP_PROXY");
  } else if (has_scheme(url, "https")) {
    proxy = first_set("https_proxy", "HTTPS_PROXY");
  } else {
    return {};
  }
  if (proxy == nullptr) proxy = first_set("all_proxy", "ALL_PROXY");
  return proxy != nullptr ? std::string(proxy) : std::string();
}

bool apply_tls_and_proxy(CURL* easy, std::string_view url) {
  bool ok = true;
  auto set = [&](CURLcode c) { ok = ok && c == CURLE_OK; };
  // libcurl's own trust store stands unless the environment names another, as OpenSSL's tools do.
  if (const char* file = env_value("SSL_CERT_FILE")) {
    set(curl_easy_setopt(easy, CURLOPT_CAINFO, file));
    set(curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, file));
  }
  if (const char* dir = env_value("SSL_CERT_DIR")) {
    set(curl_easy_setopt(easy, CURLOPT_CAPATH, dir));
    set(curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, dir));
  }
  // Both set explicitly (an empty proxy means none), so libcurl reads no proxy variable of its own.
  const std::string proxy = proxy_for(url);
  const char* no_proxy = first_set("no_proxy", "NO_PROXY");
  set(curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy != nullptr ? no_proxy : ""));
  return ok;
}

}  // namespace hub::net
