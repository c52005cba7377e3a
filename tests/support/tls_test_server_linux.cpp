/*
 * Starts the test endpoints as forked children and polls until they listen. TestCertificate makes
 * the key and certificate through the shell's openssl. TrustedCertificate points SSL_CERT_FILE at
 * it. Each server picks free_port(), forks a ChildProcess on it and sets port_ only once the port
 * accepts connections, so a port of 0 means the test skips. For the capture server, bytes the test
 * writes to a pipe become s_server's stdin, which s_server sends to the client. What the client
 * sends comes out on s_server's stdout into a file that received() and wait_for() reread.
 */
#include "support/tls_test_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "platform/posix_socket.h"

namespace hub::test {

namespace {

using namespace std::chrono_literals;

// The single quotes keep spaces in temporary paths intact for the shell that std::system runs.
std::string quoted(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

bool write_whole_file(const std::filesystem::path& p, std::string_view content) {
  std::ofstream out(p, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

// Waits until the port accepts connections; false after about 2 s.
bool wait_until_listening(std::uint16_t port) {
  for (int i = 0; i < 100; ++i) {
    if (port_accepts(port)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace

TestCertificate::TestCertificate() {
  std::error_code ec;
  std::filesystem::create_directories(cert_dir(), ec);
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
      " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
      quoted(key_file()) + " -out " + quoted(cert_file()) + " >/dev/null 2>&1 && openssl rehash " +
      quoted(cert_dir()) + " >/dev/null 2>&1";
  // The && chain stops at the first failing command, so std::system returns 0 only when both req
  // and rehash succeeded.
  ok_ = !ec && std::system(cmd.c_str()) == 0;
}

// SSL_CERT_FILE is set even when the certificate failed; ok() only mirrors cert.ok().
TrustedCertificate::TrustedCertificate(const TestCertificate& cert)
    : ok_(cert.ok()), variable_(std::make_unique<ScopedEnv>("SSL_CERT_FILE", cert.cert_file().string())) {}

TrustedCertificate::~TrustedCertificate() = default;

ChildProcess::ChildProcess(std::vector<std::string> args, int stdin_fd, int stdout_fd,
                           const std::filesystem::path& cwd) {
  // Everything the child needs is made before the fork: it only calls async-signal-safe functions.
  std::vector<char*> argv;
  // The pointers point into the by-value args, which outlive the fork and the child's execvp.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string dir = cwd.string();
  pid_ = ::fork();
  // The parent and a failed fork (pid_ -1) return here; only the child goes on. The child uses
  // _exit rather than exit, so the parent's copied destructors and atexit handlers never run.
  if (pid_ != 0) return;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
  const int devnull = ::open("/dev/null", O_RDWR);
  ::dup2(stdin_fd >= 0 ? stdin_fd : devnull, 0);
  ::dup2(stdout_fd >= 0 ? stdout_fd : devnull, 1);
  ::dup2(devnull, 2);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

ChildProcess::~ChildProcess() {
  // This skips a failed fork (-1); pid_ is never 0 in the parent.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::uint16_t free_port() {
  platform::UniqueFd s = platform::tcp_socket();
  if (!platform::bind_loopback(s.get(), 0)) return 0;
  return platform::local_port(s.get());
}

bool port_accepts(std::uint16_t port) {
  platform::UniqueFd s = platform::tcp_socket();
  return platform::connect_loopback(s.get(), port);
}

TlsFileServer::TlsFileServer(const TestCertificate& cert, const std::map<std::string, std::string>& files) {
  if (!cert.ok()) return;
  for (const auto& [name, content] : files) {
    // The files go into www_, which is also the child's working directory, because -HTTP serves
    // names relative to it. Any failed write leaves port_ 0 and starts nothing.
    if (!write_whole_file(www_.path() / name, content)) return;
  }
  const std::uint16_t port = free_port();
  child_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                               cert.cert_file().string(), "-key", cert.key_file().string(), "-HTTP",
                               "-quiet"},
      -1, -1, www_.path());
  if (wait_until_listening(port)) port_ = port;
}

std::string TlsFileServer::url(std::string_view name) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + std::string(name);
}

TlsCaptureServer::TlsCaptureServer(const TestCertificate& cert) {
  if (!cert.ok()) return;
  int in[2];
  // Both ends are close-on-exec. dup2 clears the flag on the child's new stdin, so only the test
  // keeps the write end.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  to_server_ = in[1];
  // The child's stdout lands in this file, which received() rereads.
  const int out = ::open((dir_.path() / "received").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::uint16_t port = free_port();
  // Its standard input stays open (the test holds the other end), so it keeps serving.
  child_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                               cert.cert_file().string(), "-key", cert.key_file().string(), "-quiet"},
      in[0], out);
  ::close(in[0]);
  if (out >= 0) ::close(out);
  if (wait_until_listening(port)) port_ = port;
}

TlsCaptureServer::~TlsCaptureServer() {
  child_.reset();
  if (to_server_ >= 0) ::close(to_server_);
}

std::string TlsCaptureServer::received() const {
  return read_file(dir_.path() / "received");
}

bool TlsCaptureServer::wait_for(std::string_view text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The deadline is checked only after a miss, so even a zero timeout reads the file once.
  while (received().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void TlsCaptureServer::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(to_server_, bytes.data(), bytes.size());
    // write() may be short, hence the loop; an error or 0 drops the rest.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

ConnectProxy::ConnectProxy() {
  const std::uint16_t port = free_port();
  const std::filesystem::path conf = dir_.path() / "tinyproxy.conf";
  if (!write_whole_file(
          conf, "Port " + std::to_string(port) +
                    "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Critical\nAllow 127.0.0.1\n")) {
    return;
  }
  child_ = std::make_unique<ChildProcess>(std::vector<std::string>{"tinyproxy", "-d", "-c", conf.string()},
                                          -1, -1);
  if (wait_until_listening(port)) port_ = port;
}

}  // namespace hub::test
