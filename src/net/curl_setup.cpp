/*
 * Sets up libcurl for the Hub's requests. init_curl runs global initialisation once behind a
 * once_flag. apply_tls_and_proxy applies the trust options, then sets the proxy and the no-proxy
 * list from the environment, with proxy_for choosing the variables by the URL's scheme.
 */
#include "net/curl_setup.h"

#include <mutex>
#include <optional>

#include "net/trust.h"
#include "platform/environment.h"
#include "platform/platform.h"

namespace hub::net {

namespace {

std::optional<std::string> first_set(const char* lower, const char* upper) {
  if (std::optional<std::string> v = platform::env_value_set(lower)) return v;
  return platform::env_value_set(upper);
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
  platform::ignore_broken_pipe_signal();
}

bool init_curl() {
  // These statics are set inside call_once, so a failed initialisation is never retried.
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    ignore_broken_pipes();
    ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return ok;
}

std::string proxy_for(std::string_view url) {
  std::optional<std::string> proxy;
  if (has_scheme(url, "http")) {
    proxy = first_set("http_proxy", "HTTP_PROXY");
  } else if (has_scheme(url, "https")) {
    proxy = first_set("https_proxy", "HTTPS_PROXY");
  } else {
    return {};
  }
  if (!proxy) proxy = first_set("all_proxy", "ALL_PROXY");
  return proxy ? std::move(*proxy) : std::string();
}

bool apply_tls_and_proxy(CURL* easy, std::string_view url) {
  bool ok = true;
  // ok keeps the first failure, but the later options are still set.
  auto set = [&](CURLcode c) { ok = ok && c == CURLE_OK; };
  set(apply_trust(easy) ? CURLE_OK : CURLE_BAD_FUNCTION_ARGUMENT);
  // Both set explicitly (an empty proxy means none), so libcurl reads no proxy variable of its own.
  const std::string proxy = proxy_for(url);
  const std::string no_proxy = first_set("no_proxy", "NO_PROXY").value_or(std::string());
  set(curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str()));
  return ok;
}

}  // namespace hub::net
