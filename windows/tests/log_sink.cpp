#include "log_sink.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "logging/pipeline.h"
#include "platform/win32.h"

namespace hub::test {
namespace {

// The process's logging pipeline, installed before the tests run: every event, as plain lines, into a
// temporary file that goes away with the process. The lines are read back through a second handle.
class Sink {
 public:
  Sink() {
    std::wstring dir(MAX_PATH + 1, L'\0');
    dir.resize(::GetTempPathW(static_cast<DWORD>(dir.size()), dir.data()));
    path_ = dir + L"hub-test-log-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
    HANDLE h =
        ::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    const int fd =
        h == INVALID_HANDLE_VALUE ? -1 : ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    (void)log::install_pipeline(std::make_unique<log::Pipeline>(
        *log::Filter::parse("trace"), std::make_unique<log::ConsoleOutput>(fd, false), nullptr, nullptr));
  }

  std::string text() const {
    HANDLE h =
        ::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
    ::CloseHandle(h);
    return out;
  }

  std::mutex mu;
  std::size_t cleared_at = 0;  // the file's length when the lines were last cleared

 private:
  std::wstring path_;
};

Sink& sink() {
  static Sink s;
  return s;
}

// Installed while the program starts, before any test logs.
const bool g_installed = (sink(), true);

}  // namespace

std::vector<std::string> logged_lines() {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  const std::string all = s.text();
  std::istringstream in(all.substr(std::min(s.cleared_at, all.size())));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // "<time> <level, padded to five> <target>: <message>" without the time and the padding.
    const auto level = line.find_first_not_of(' ', line.find(' '));
    lines.push_back(level == std::string::npos ? line : line.substr(level));
  }
  return lines;
}

void clear_logged_lines() {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  s.cleared_at = s.text().size();
}

}  // namespace hub::test
