#pragma once
// Local TLS endpoints for tests, run as real child processes that die with the test process:
// `openssl s_server` with a self-signed certificate for 127.0.0.1 that only SSL_CERT_FILE or
// SSL_CERT_DIR make trusted (as behind a TLS-inspecting proxy), and `tinyproxy` as a CONNECT proxy.
// Whatever can't be started reports port 0, so a test can skip. On Windows the endpoints are the same
// programs of the Linux host, which a program under Wine can start (tls_test_server_windows.cpp);
// there only the certificate and the file server are made, and on Windows itself nothing is.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_env.h"

namespace hub::test {

// A key and a self-signed certificate for 127.0.0.1 and localhost, in a folder of their own.
class TestCertificate {
 public:
  TestCertificate();
  bool ok() const { return ok_; }
  std::filesystem::path cert_file() const { return dir_.path() / "certs" / "cert.pem"; }
  std::filesystem::path cert_dir() const { return dir_.path() / "certs"; }  // hashed, as OpenSSL looks up
  std::filesystem::path key_file() const { return dir_.path() / "key.pem"; }

 private:
  TempDir dir_{"hub-tls-"};
  bool ok_ = false;
};

// The certificate trusted for the scope the way each system trusts one: Linux: SSL_CERT_FILE names it;
// Windows: it is in the machine's root store (the system store "ROOT" of the local machine), which
// Schannel checks a server against.
class TrustedCertificate {
 public:
  explicit TrustedCertificate(const TestCertificate& cert);
  ~TrustedCertificate();
  TrustedCertificate(const TrustedCertificate&) = delete;
  TrustedCertificate& operator=(const TrustedCertificate&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  std::unique_ptr<ScopedEnv> variable_;  // Linux
  const void* added_ = nullptr;          // Windows: the certificate as the store holds it
};

// A child process; killed and reaped when dropped. On Windows a program of the Linux host, with its
// arguments as the host reads them (paths in the host's form), stdin and stdout from /dev/null.
class ChildProcess {
 public:
  // stdin from stdin_fd (or /dev/null), stdout to stdout_fd (or /dev/null), stderr to /dev/null.
  ChildProcess(std::vector<std::string> args, int stdin_fd, int stdout_fd,
               const std::filesystem::path& cwd = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

 private:
  pid_t pid_ = -1;
  std::unique_ptr<TempDir> lifeline_;  // Windows: the child runs while a file in here exists
};

// A port no socket holds right now (0 when none could be found).
std::uint16_t free_port();
// Whether something accepts TCP connections on 127.0.0.1:port.
bool port_accepts(std::uint16_t port);

// openssl s_server -HTTP: answers "GET /NAME" with the file NAME, which holds the whole response
// (status line, headers and body).
class TlsFileServer {
 public:
  TlsFileServer(const TestCertificate& cert, const std::map<std::string, std::string>& files);
  std::uint16_t port() const { return port_; }
  std::string url(std::string_view name) const;

 private:
  TempDir www_{"hub-tls-www-"};
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> child_;
};

// openssl s_server in its plain mode: keeps what its one client sends, and sends what the test gives.
class TlsCaptureServer {
 public:
  explicit TlsCaptureServer(const TestCertificate& cert);
  ~TlsCaptureServer();
  std::uint16_t port() const { return port_; }
  std::string received() const;
  // Waits until what the client sent contains text.
  bool wait_for(std::string_view text, std::chrono::milliseconds timeout) const;
  // Sends bytes to the connected client.
  void send(std::string_view bytes);

 private:
  TempDir dir_{"hub-tls-capture-"};
  int to_server_ = -1;
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> child_;
};

// tinyproxy on 127.0.0.1: forwards plain requests and tunnels CONNECT.
class ConnectProxy {
 public:
  ConnectProxy();
  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  TempDir dir_{"hub-proxy-"};
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace hub::test
