// The crash-report sender over libcurl, as the HTTP client uses it: certificates and proxies from
// net/curl_setup.h, the connection and the whole exchange bounded by libcurl's own time-outs, and an
// abandon that its progress callback reads at least once a second, so no call blocks past them.

#include "logging/crash_transport.h"

#include <curl/curl.h>

#include <cstddef>

#include "net/curl_setup.h"

namespace hub::crash {

namespace {

std::size_t discard(char*, std::size_t size, std::size_t n, void*) {
  return size * n;
}

int progress(void* abandon, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(abandon)->load() ? 1 : 0;
}

}  // namespace

// libcurl itself is opened and initialised by the first post.
void init_transport() noexcept {
  net::ignore_broken_pipes();
}

Transport::Transport() noexcept = default;

Transport::~Transport() {
  if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

void Transport::post(const EnvelopePost& post, const std::atomic<bool>& abandon) {
  if (handle_ == nullptr && net::init_curl()) handle_ = curl_easy_init();
  CURL* curl = static_cast<CURL*>(handle_);
  if (curl == nullptr) return;
  const std::string auth = "X-Sentry-Auth: " + post.auth;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
  headers = curl_slist_append(headers, auth.c_str());
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, post.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, post.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&abandon));
  // Certificates and proxies as the HTTP client takes them (behind a TLS-inspecting proxy, too).
  (void)net::apply_tls_and_proxy(curl, post.url);
  (void)net::keep_sockets_from_children(curl);
  (void)curl_easy_perform(curl);
  curl_slist_free_all(headers);
}

}  // namespace hub::crash
