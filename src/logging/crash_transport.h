#pragma once
// How the crash-report client's thread sends an envelope: through libcurl on every system, with
// certificates and proxies as the HTTP client takes them (net/curl_setup.h: on Windows the system's
// certificate store; proxies from the proxy variables, honouring no_proxy, never the system's own
// proxy settings).

#include <atomic>
#include <string>

namespace hub::crash {

struct EnvelopePost {
  std::string url;   // http:// or https://, from a checked endpoint
  std::string auth;  // the X-Sentry-Auth header's value
  std::string user_agent;
  std::string body;  // application/x-sentry-envelope
};

// Process-wide set-up when the client starts, before the first transport is made.
void init_transport() noexcept;

// One sender, made and used on the client's thread only. No redirect is followed; the connection
// takes at most 10 s and the whole exchange at most 30 s, however slowly the service answers. libcurl is
// opened and initialised by the first post, so a Hub that sends no report never loads it (Linux). A
// failed set-up only means reports are lost.
class Transport {
 public:
  Transport() noexcept;
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // POSTs the envelope and drops the answer. A failed send loses the report. Once abandon is set the
  // transfer stops within about a second, whatever the service does.
  void post(const EnvelopePost& post, const std::atomic<bool>& abandon);

 private:
  void* handle_ = nullptr;
};

}  // namespace hub::crash
