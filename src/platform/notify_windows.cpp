// Desktop notifications on Windows through the notification area: Shell_NotifyIconW balloons (NIF_INFO),
// which Windows 10 and 11 show as toasts. WinRT's toast API, with a sender identity of its own, is not
// reachable from this compiler. The balloon carries the title and the plain-text body, the Hub's name as
// the icon's tip, no sound (NIIF_NOSOUND), no image and no actions.
//
// One thread, "hub-notify", owns a hidden message-only window and the Hub's notification-area icon: the
// icon is added with the first notification and removed again a while after the last one, so it does
// not stay in the notification area. Callers hand each notification to that thread and wait for
// Shell_NotifyIconW's answer; the notifications of one batch wait at most NOTIFICATION_TIMEOUT in all.

#include "platform/notify.h"

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "platform/win32.h"

namespace hub::platform {

namespace {

constexpr UINT WM_HUB_NOTIFY = WM_APP + 1;
constexpr UINT ICON_ID = 1;
constexpr UINT_PTR REMOVE_TIMER = 1;
// How long the icon stays after the last notification: longer than a balloon is shown.
constexpr UINT ICON_LINGER_MS = 30000;

struct Request {
  std::wstring title;
  std::wstring body;
  bool done = false;
  std::string error;  // empty: taken
};

class NotificationHost {
 public:
  static NotificationHost& instance() {
    static NotificationHost host;
    return host;
  }

  // Within the time limit that ends at `deadline`: starting the thread and its window (the first
  // time), then the answer.
  Result<void> show(std::string_view title, std::string_view body,
                    std::chrono::steady_clock::time_point deadline) {
    auto request = std::make_shared<Request>();
    request->title = win32::fit_units(win32::widen(title), ARRAYSIZE(NOTIFYICONDATAW{}.szInfoTitle) - 1);
    request->body =
        win32::fit_units(win32::widen(balloon_text(body)), ARRAYSIZE(NOTIFYICONDATAW{}.szInfo) - 1);
    std::unique_lock lock(mutex_);
    if (!started_) start();
    if (!answered_.wait_until(lock, deadline, [&] { return window_ready_; })) {
      return make_error("the notification area did not answer in time");
    }
    if (window_ == nullptr) return make_error(start_error_.empty() ? "no notification window" : start_error_);
    queue_.push_back(request);
    if (!::PostMessageW(window_, WM_HUB_NOTIFY, 0, 0)) {
      queue_.pop_back();
      return make_error("cannot reach the notification window: " + win32::last_error_text());
    }
    if (!answered_.wait_until(lock, deadline, [&] { return request->done; })) {
      // Not shown later either when it is still waiting its turn.
      std::erase(queue_, request);
      return make_error("the notification area did not answer in time");
    }
    if (!request->error.empty()) return make_error(request->error);
    return Ok{};
  }

 private:
  // Starts the thread, which makes its window and then says so (window_ready_). Called with the lock held.
  void start() {
    started_ = true;
    auto started = start_detached("hub-notify", [this] { run(); });
    if (!started) {
      start_error_ = "cannot start the notification thread: " + started.error();
      window_ready_ = true;
    }
  }

  void run() {
    HWND window = ::CreateWindowExW(0, L"STATIC", L"Brindlecot Hub notifications", 0, 0, 0, 0, 0,
                                    HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    {
      std::lock_guard lock(mutex_);
      window_ = window;
      if (window == nullptr)
        start_error_ = "cannot create the notification window: " + win32::last_error_text();
      window_ready_ = true;
    }
    answered_.notify_all();
    if (window == nullptr) return;
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.hwnd == window && msg.message == WM_HUB_NOTIFY) {
        serve_queue(window);
      } else if (msg.hwnd == window && msg.message == WM_TIMER && msg.wParam == REMOVE_TIMER) {
        ::KillTimer(window, REMOVE_TIMER);
        remove_icon(window);
      } else {
        ::DispatchMessageW(&msg);
      }
    }
  }

  void serve_queue(HWND window) {
    for (;;) {
      std::shared_ptr<Request> request;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        request = queue_.front();
        queue_.pop_front();
      }
      std::string error = show_balloon(window, *request);
      {
        std::lock_guard lock(mutex_);
        request->error = std::move(error);
        request->done = true;
      }
      answered_.notify_all();
    }
  }

  static NOTIFYICONDATAW icon_data(HWND window) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = window;
    d.uID = ICON_ID;
    return d;
  }

  std::string show_balloon(HWND window, const Request& request) {
    NOTIFYICONDATAW d = icon_data(window);
    d.uFlags = NIF_INFO | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    d.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    const std::wstring tip = win32::widen(NOTIFICATION_APP_NAME);
    ::lstrcpynW(d.szTip, tip.c_str(), ARRAYSIZE(d.szTip));
    ::lstrcpynW(d.szInfoTitle, request.title.c_str(), ARRAYSIZE(d.szInfoTitle));
    ::lstrcpynW(d.szInfo, request.body.c_str(), ARRAYSIZE(d.szInfo));
    d.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
    // The icon may be gone (Explorer restarted, or it was removed after the last notification): add it.
    BOOL shown = icon_added_ && ::Shell_NotifyIconW(NIM_MODIFY, &d);
    if (!shown) {
      shown = ::Shell_NotifyIconW(NIM_ADD, &d);
      if (shown) {
        icon_added_ = true;
        d.uVersion = NOTIFYICON_VERSION_4;
        (void)::Shell_NotifyIconW(NIM_SETVERSION, &d);
      }
    }
    if (!shown) return "the notification area did not take the notification: " + win32::last_error_text();
    ::SetTimer(window, REMOVE_TIMER, ICON_LINGER_MS, nullptr);  // restarted by every notification
    return {};
  }

  void remove_icon(HWND window) {
    if (!icon_added_) return;
    NOTIFYICONDATAW d = icon_data(window);
    (void)::Shell_NotifyIconW(NIM_DELETE, &d);
    icon_added_ = false;
  }

  std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<std::shared_ptr<Request>> queue_;
  bool started_ = false;
  bool window_ready_ = false;
  HWND window_ = nullptr;
  std::string start_error_;
  bool icon_added_ = false;  // the host thread's own
};

}  // namespace

std::vector<Result<void>> show_notifications(const std::vector<Notification>& batch) {
  std::vector<Result<void>> shown;
  shown.reserve(batch.size());
  const auto deadline = std::chrono::steady_clock::now() + NOTIFICATION_TIMEOUT;
  for (const Notification& n : batch)
    shown.push_back(NotificationHost::instance().show(n.title, n.body, deadline));
  return shown;
}

}  // namespace hub::platform
