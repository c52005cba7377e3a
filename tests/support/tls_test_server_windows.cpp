// The Windows part of tls_test_server.h. The TLS endpoints are OpenSSL's and tinyproxy's programs,
// which a Windows test program has no way to start: every endpoint reports port 0 (and the certificate
// ok() false), so the tests that need one skip, or are Linux-only (windows/CMakeLists.txt). The ports
// are Winsock's.
#include <winsock2.h>

#include "support/loopback_windows.h"
#include "support/tls_test_server.h"

#include <stdexcept>

namespace hub::test {

TestCertificate::TestCertificate() = default;

ChildProcess::ChildProcess(std::vector<std::string>, int, int, const std::filesystem::path&) {
  throw std::logic_error("no child processes of POSIX programs on Windows");
}

ChildProcess::~ChildProcess() = default;

std::uint16_t free_port() {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  std::uint16_t port = 0;
  sockaddr_in a = loopback(0);
  int len = sizeof a;
  if (s != INVALID_SOCKET && ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ::ntohs(a.sin_port);
  }
  if (s != INVALID_SOCKET) ::closesocket(s);
  ::WSACleanup();
  return port;
}

bool port_accepts(std::uint16_t port) {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const sockaddr_in a = loopback(port);
  const bool accepted =
      s != INVALID_SOCKET && ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  if (s != INVALID_SOCKET) ::closesocket(s);
  ::WSACleanup();
  return accepted;
}

TlsFileServer::TlsFileServer(const TestCertificate&, const std::map<std::string, std::string>&) {}

std::string TlsFileServer::url(std::string_view name) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + std::string(name);
}

TlsCaptureServer::TlsCaptureServer(const TestCertificate&) {}

TlsCaptureServer::~TlsCaptureServer() = default;

std::string TlsCaptureServer::received() const {
  return {};
}

bool TlsCaptureServer::wait_for(std::string_view, std::chrono::milliseconds) const {
  return false;
}

void TlsCaptureServer::send(std::string_view) {}

ConnectProxy::ConnectProxy() = default;

}  // namespace hub::test
