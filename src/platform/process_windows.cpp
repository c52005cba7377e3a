// Child processes on Windows: CreateProcessW with a command line quoted by the splitting rules of
// CommandLineToArgvW, waited for on the process handle (asio's object_handle when asynchronous).

#include "platform/process.h"

#include <windows.h>

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/windows/object_handle.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/command_line.h"
#include "platform/win32.h"

namespace hub::platform {

namespace {

constexpr int SHARING_ATTEMPTS = 20;
constexpr std::chrono::milliseconds SHARING_PAUSE{10};

// ChildProcess carries the process id; the handle that waits for it is kept here until it is waited
// for. Windows does not reuse the id of a process while a handle to it is open.
class ChildHandles {
 public:
  void add(int id, HANDLE process) {
    std::lock_guard lock(mutex_);
    handles_[id] = process;
  }
  HANDLE take(int id) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(id);
    if (it == handles_.end()) return nullptr;
    HANDLE h = it->second;
    handles_.erase(it);
    return h;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<int, HANDLE> handles_;
};

ChildHandles& child_handles() {
  static ChildHandles handles;
  return handles;
}

Result<ExitStatus> exit_status_of(HANDLE process) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) {
    return make_error("cannot read the child's exit code: " + win32::last_error_text());
  }
  // The 32 bits as they are: an NTSTATUS such as 0xC0000005 reads as a negative number.
  return ExitStatus{true, static_cast<int>(code)};
}

// The Hub's standard handles that a child inherits, and nothing else: the handle list keeps every
// other inheritable handle of the Hub out of the child.
class InheritedStdHandles {
 public:
  InheritedStdHandles() {
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      HANDLE h = ::GetStdHandle(which);
      std_[which == STD_INPUT_HANDLE ? 0 : which == STD_OUTPUT_HANDLE ? 1 : 2] = h;
      if (h == nullptr || h == INVALID_HANDLE_VALUE) continue;
      DWORD flags = 0;
      if (!::GetHandleInformation(h, &flags)) continue;
      if (std::find(list_.begin(), list_.end(), h) != list_.end()) continue;
      if ((flags & HANDLE_FLAG_INHERIT) == 0 &&
          !::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        continue;
      }
      list_.push_back(h);
    }
    if (list_.empty()) return;
    SIZE_T size = 0;
    (void)::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
      list_.clear();
      return;
    }
    initialised_ = true;
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list_.data(),
                                     list_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      list_.clear();
    }
  }
  ~InheritedStdHandles() {
    if (initialised_) ::DeleteProcThreadAttributeList(attributes());
  }
  InheritedStdHandles(const InheritedStdHandles&) = delete;
  InheritedStdHandles& operator=(const InheritedStdHandles&) = delete;

  bool any() const noexcept { return !list_.empty(); }
  LPPROC_THREAD_ATTRIBUTE_LIST attributes() noexcept {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
  }
  HANDLE std_handle(int i) const noexcept { return std_[i]; }

 private:
  std::vector<HANDLE> list_;
  std::vector<unsigned char> buffer_;
  HANDLE std_[3] = {nullptr, nullptr, nullptr};
  bool initialised_ = false;
};

}  // namespace

Result<ChildProcess> win32::spawn_child(const std::vector<std::string>& argv, SpawnOptions options,
                                        unsigned long& error_code) {
  error_code = ERROR_SUCCESS;
  if (argv.empty() || argv[0].empty()) return make_error("no program given");
  for (const auto& a : argv) {
    if (a.find('\0') != std::string::npos) return make_error("an argument contains a NUL character");
  }
  const auto line = windows_command_line(argv);
  if (!line) return make_error("the program name contains a double quote");
  std::wstring command = win32::widen(*line);
  const std::wstring application = win32::widen(argv[0]);

  InheritedStdHandles inherited;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  DWORD flags = 0;
  if (inherited.any()) {
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inherited.std_handle(0);
    startup.StartupInfo.hStdOutput = inherited.std_handle(1);
    startup.StartupInfo.hStdError = inherited.std_handle(2);
    startup.lpAttributeList = inherited.attributes();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  if (options.new_session) flags |= CREATE_NEW_PROCESS_GROUP;

  PROCESS_INFORMATION process{};
  for (int attempt = 1;; ++attempt) {
    // With search_path the first word of the command line is looked up (the program's own folder, the
    // working folder, the system folders, then PATH, ".exe" appended); otherwise argv[0] is the path.
    const BOOL started = ::CreateProcessW(options.search_path ? nullptr : application.c_str(), command.data(),
                                          nullptr, nullptr, inherited.any() ? TRUE : FALSE, flags, nullptr,
                                          nullptr, &startup.StartupInfo, &process);
    if (started) break;
    error_code = ::GetLastError();
    // A program that was just written can still be open for writing for a moment (a virus scanner, the
    // writer's handle in a child another thread is starting): that passes.
    if (error_code != ERROR_SHARING_VIOLATION || attempt == SHARING_ATTEMPTS) {
      return make_error(win32::error_text(error_code));
    }
    std::this_thread::sleep_for(SHARING_PAUSE);
  }
  error_code = ERROR_SUCCESS;
  ::CloseHandle(process.hThread);
  const int id = static_cast<int>(process.dwProcessId);
  child_handles().add(id, process.hProcess);
  return ChildProcess(id);
}

Result<ChildProcess> spawn_process(const std::vector<std::string>& argv, SpawnOptions options) {
  unsigned long ignored = 0;
  return win32::spawn_child(argv, options, ignored);
}

Result<ExitStatus> wait_for_exit(ChildProcess child) {
  HANDLE process = child_handles().take(child.id());
  if (process == nullptr)
    return make_error("cannot wait for the child process: it is not a child of this process");
  Result<ExitStatus> result = make_error("");
  if (::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0) {
    result = exit_status_of(process);
  } else {
    result = make_error("cannot wait for the child process: " + win32::last_error_text());
  }
  ::CloseHandle(process);
  return result;
}

asio::awaitable<Result<ExitStatus>> async_wait_for_exit(ChildProcess child) {
  HANDLE process = child_handles().take(child.id());
  if (process == nullptr) {
    co_return make_error("cannot wait for the child process: it is not a child of this process");
  }
  auto executor = co_await asio::this_coro::executor;
  asio::windows::object_handle handle(executor, process);  // owns and closes the process handle
  asio::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  co_await handle.async_wait(token);
  if (ec) co_return make_error("waiting for the child process failed: " + ec.message());
  co_return exit_status_of(handle.native_handle());
}

bool process_is_running(long id) {
  if (id <= 0) return false;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (h == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;  // another user's
  DWORD code = 0;
  const bool running = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  ::CloseHandle(h);
  return running;
}

void reap_in_background(ChildProcess child) {
  // A Windows process leaves nothing behind to collect; only our handle to it is closed.
  if (HANDLE process = child_handles().take(child.id())) ::CloseHandle(process);
}

}  // namespace hub::platform
