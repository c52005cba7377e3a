// The Windows part of tls_test_server.h. Under Wine a Windows program can start the Linux host's
// programs (CreateProcessW of "Z:\bin\sh"), and that is how the certificate and the file server are
// made: by the same openssl as on Linux, with paths in the host's form (wine_get_unix_file_name). Wine
// gives no handle of such a process and none of its standard handles but files: a host shell keeps
// the server running while a file of the test's own exists (for at most 300 s, should the test end
// without removing it), and reports what it did in files. On Windows itself, and for the capture
// server and the proxy, every endpoint reports port 0 (and the certificate ok() false), so the tests
// that need one skip or are Linux-only (windows/CMakeLists.txt). The ports are Winsock's, and the
// trusted certificate goes into the local machine's root store.
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include "support/loopback_windows.h"
#include "support/tls_test_server.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace hub::test {

namespace {

using namespace std::chrono_literals;

// The path as the Linux host names it; nullopt where there is no host (Windows itself).
std::optional<std::string> host_path(const std::filesystem::path& p) {
  using Convert = char*(__cdecl*)(const wchar_t*);
  static const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return std::nullopt;
  char* unix_name = convert(std::filesystem::absolute(p).wstring().c_str());
  if (unix_name == nullptr) return std::nullopt;
  std::string out(unix_name);
  ::HeapFree(::GetProcessHeap(), 0, unix_name);
  return out;
}

// The text as one word of the host's shell.
std::string shell_word(std::string_view text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Starts the host's shell with the command (which holds no double quote or backslash); no handle
// comes back. False when it could not be started.
bool start_host_shell(const std::string& command) {
  if (command.find_first_of("\"\\") != std::string::npos) return false;
  // Its standard handles would be the test program's (a pipe that ctest reads until every holder has
  // closed it): they go to /dev/null at once.
  std::wstring line = L"Z:\\bin\\sh -c \"exec </dev/null >/dev/null 2>&1; PATH=/usr/bin:/bin; export PATH; ";
  line.append(command.begin(), command.end());
  line += L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return false;
  }
  if (process.hThread != nullptr) ::CloseHandle(process.hThread);
  if (process.hProcess != nullptr) ::CloseHandle(process.hProcess);
  return true;
}

// Waits until the file exists with some content; false after the limit.
bool wait_for_file(const std::filesystem::path& p, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::error_code ec;
    if (std::filesystem::file_size(p, ec) > 0 && !ec) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// Waits until the port accepts connections; false after about 5 s.
bool wait_until_listening(std::uint16_t port) {
  for (int i = 0; i < 250; ++i) {
    if (port_accepts(port)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace

TestCertificate::TestCertificate() {
  std::error_code ec;
  std::filesystem::create_directories(cert_dir(), ec);
  // No hashed names for OpenSSL's look-up in cert_dir() (openssl rehash): only SSL_CERT_DIR reads them,
  // and they are symbolic links of the host, which the folder's removal under Wine does not get past.
  const auto key = host_path(key_file()), cert = host_path(cert_file()),
             status = host_path(dir_.path() / "status");
  if (ec || !key || !cert || !status) return;
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
      " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
      shell_word(*key) + " -out " + shell_word(*cert) + " >/dev/null 2>&1; echo $? > " + shell_word(*status);
  if (!start_host_shell(command) || !wait_for_file(dir_.path() / "status", 30s)) return;
  ok_ = read_file(dir_.path() / "status") == "0\n";
}

TrustedCertificate::TrustedCertificate(const TestCertificate& cert) {
  if (!cert.ok()) return;
  const std::string pem = read_file(cert.cert_file());
  DWORD size = 0;
  if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr)) {
    return;
  }
  std::string der(size, '\0');
  if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr)) {
    return;
  }
  HCERTSTORE root = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  if (root == nullptr) return;
  PCCERT_CONTEXT added = nullptr;
  ok_ = ::CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                           size, CERT_STORE_ADD_REPLACE_EXISTING, &added) != FALSE;
  added_ = added;
  ::CertCloseStore(root, 0);
}

TrustedCertificate::~TrustedCertificate() {
  // Taken out of the store (which frees the context).
  if (added_ != nullptr) ::CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(added_));
}

ChildProcess::ChildProcess(std::vector<std::string> args, int stdin_fd, int stdout_fd,
                           const std::filesystem::path& cwd) {
  if (stdin_fd >= 0 || stdout_fd >= 0) throw std::logic_error("no standard handles for a host program");
  lifeline_ = std::make_unique<TempDir>("hub-host-");
  std::ofstream(lifeline_->path() / "running") << "running\n";
  const auto running = host_path(lifeline_->path() / "running"),
             ended = host_path(lifeline_->path() / "ended");
  const auto dir = host_path(cwd.empty() ? lifeline_->path() : cwd);
  if (!running || !ended || !dir) throw std::runtime_error("no Linux host to start a program on");
  std::string program;
  for (const std::string& a : args) program += shell_word(a) + " ";
  const std::string command = "cd " + shell_word(*dir) + " || exit; " + program +
                              "</dev/null >/dev/null 2>&1 & child=$!; n=0; while [ -e " +
                              shell_word(*running) +
                              " ] && [ $n -lt 3000 ] && kill -0 $child 2>/dev/null; do sleep 0.1; "
                              "n=$((n + 1)); done; kill $child 2>/dev/null; wait $child; echo ended > " +
                              shell_word(*ended);
  if (!start_host_shell(command)) throw std::runtime_error("cannot start the host's shell");
}

ChildProcess::~ChildProcess() {
  if (!lifeline_) return;
  std::error_code ec;
  std::filesystem::remove(lifeline_->path() / "running", ec);
  (void)wait_for_file(lifeline_->path() / "ended", 5s);
}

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

TlsFileServer::TlsFileServer(const TestCertificate& cert, const std::map<std::string, std::string>& files) {
  if (!cert.ok()) return;
  for (const auto& [name, content] : files) {
    std::ofstream out(www_.path() / name, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) return;
  }
  const auto cert_file = host_path(cert.cert_file()), key_file = host_path(cert.key_file());
  if (!cert_file || !key_file) return;
  const std::uint16_t port = free_port();
  child_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                               *cert_file, "-key", *key_file, "-HTTP", "-quiet"},
      -1, -1, www_.path());
  if (wait_until_listening(port)) port_ = port;
}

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
