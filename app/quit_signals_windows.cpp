// The Windows side of the quit signals: the console's control events and the end of the user's session
// quit the event loop on the UI thread.
//
// Windows runs a console control handler on a thread of its own. The handler only posts the quit to a
// relay object that lives on the UI thread, under a lock that the relay's destructor takes too, so that
// nothing is ever posted to an object being destroyed; before the relay exists it leaves a flag that
// watch_quit_signals reads. Once the handler returns from the console being closed, the user logging
// off or the system shutting down, Windows ends the process: for those the handler does not return, and
// the process ends when main's normal shut-down has finished (within the time Windows allows).
//
// The session's end reaches the Hub's top-level window as WM_ENDSESSION; a native event filter on the UI
// thread quits the loop there.
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <mutex>

#include "quit_signals.h"

namespace hub::app {

namespace {

class QuitRelay;

std::mutex g_mutex;
QuitRelay* g_relay = nullptr;  // guarded by g_mutex
std::atomic<bool> g_quit_before_relay{false};

class QuitRelay final : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit QuitRelay(QObject* parent) : QObject(parent) {}
  ~QuitRelay() override {
    const std::lock_guard lock(g_mutex);
    g_relay = nullptr;
  }
  QuitRelay(const QuitRelay&) = delete;
  QuitRelay& operator=(const QuitRelay&) = delete;

  // From any thread: the quit runs on the UI thread at the event loop's next turn.
  void post_quit() {
    QMetaObject::invokeMethod(
        this, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "windows_generic_MSG") return false;
    const auto* msg = static_cast<const MSG*>(message);
    // wParam FALSE: the session goes on after all.
    if (msg->message == WM_ENDSESSION && msg->wParam != FALSE) QCoreApplication::quit();
    return false;  // Qt answers the message itself
  }
};

BOOL WINAPI on_console_event(DWORD event) {
  {
    const std::lock_guard lock(g_mutex);
    if (g_relay != nullptr) {
      g_relay->post_quit();
    } else {
      g_quit_before_relay = true;
    }
  }
  switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Returning would let Windows end the process before the shut-down ran: the process ends with
      // main, and this thread with it.
      ::Sleep(INFINITE);
      break;
    default:
      break;
  }
  return TRUE;
}

}  // namespace

bool install_quit_signals() noexcept {
  static const bool installed = ::SetConsoleCtrlHandler(&on_console_event, TRUE) != FALSE;
  return installed;
}

void watch_quit_signals() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  auto* relay = new QuitRelay(app);
  app->installNativeEventFilter(relay);
  {
    const std::lock_guard lock(g_mutex);
    g_relay = relay;
  }
  if (g_quit_before_relay.exchange(false)) relay->post_quit();
}

}  // namespace hub::app
