/*
 * Sends crash envelopes over WinHTTP. The constructor opens one session with time-outs and no
 * redirects. Each post cracks the URL, opens a connection and a request, adds the headers, sends
 * the whole body in one call and drains the answer. The abandon flag is checked before sending and
 * between reads, and every failure simply returns, so the report is lost.
 */
#include "logging/crash_transport.h"

#include <windows.h>
#include <winhttp.h>

#include <string>

#include "platform/win32.h"

namespace hub::crash {

namespace win32 = platform::win32;

namespace {

// Closes a WinHTTP handle at the end of its scope.
struct HttpHandle {
  HINTERNET h = nullptr;
  // A null handle is skipped, so a failed WinHttpConnect or WinHttpOpenRequest needs no special
  // clean-up.
  ~HttpHandle() {
    if (h != nullptr) ::WinHttpCloseHandle(h);
  }
};

}  // namespace

void init_transport() noexcept {}

Transport::Transport() noexcept {
  const std::wstring agent = L"BrindlecotHub";
  // The system's proxy settings (the automatic kind from Windows 8.1 on; the configured one before).
  HINTERNET session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) {
    session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  }
  // A failed session leaves handle_ null, and every post then returns at once.
  if (session != nullptr) {
    (void)::WinHttpSetTimeouts(session, 10000, 10000, 30000, 30000);
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    (void)::WinHttpSetOption(session, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  }
  handle_ = session;
}

Transport::~Transport() {
  if (handle_ != nullptr) ::WinHttpCloseHandle(static_cast<HINTERNET>(handle_));
}

void Transport::post(const EnvelopePost& post, const std::atomic<bool>& abandon) {
  // With no session, or an abandon already set, the report is dropped before any network work.
  if (handle_ == nullptr || abandon.load()) return;
  const std::wstring url = win32::widen(post.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks WinHttpCrackUrl to return pointers into url for these
  // parts, with their lengths.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return;
  // The cracked parts are counted spans inside url with no terminator of their own, so they are
  // copied into strings with explicit lengths.
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The query string, if any, stays part of the request path.
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  // The request is declared after the connection, so it is closed first on every return.
  HttpHandle connection{::WinHttpConnect(static_cast<HINTERNET>(handle_), host.c_str(), parts.nPort, 0)};
  if (connection.h == nullptr) return;
  const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  HttpHandle request{::WinHttpOpenRequest(connection.h, L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, flags)};
  if (request.h == nullptr) return;
  const std::wstring headers = L"Content-Type: application/x-sentry-envelope\r\nX-Sentry-Auth: " +
                               win32::widen(post.auth) + L"\r\nUser-Agent: " + win32::widen(post.user_agent) +
                               L"\r\n";
  (void)::WinHttpAddRequestHeaders(request.h, headers.c_str(), static_cast<DWORD>(headers.size()),
                                   WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  // This is the last abandon check before the blocking send and receive, which only the session
  // time-outs bound.
  if (abandon.load()) return;
  const DWORD size = static_cast<DWORD>(post.body.size());
  // The total length equals the length of the data passed, so the whole body goes in this single
  // call.
  if (!::WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, const_cast<char*>(post.body.data()),
                            size, size, 0)) {
    return;
  }
  if (!::WinHttpReceiveResponse(request.h, nullptr)) return;
  // The answer's body is read and dropped, so the connection can be used again.
  char buffer[4096];
  DWORD read = 0;
  // The loop stops at the end of the answer (read is 0), on a read failure, or once abandon is
  // set.
  while (!abandon.load() && ::WinHttpReadData(request.h, buffer, sizeof buffer, &read) && read > 0) {
  }
}

}  // namespace hub::crash
