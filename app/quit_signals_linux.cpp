/*
 * Turns SIGTERM and SIGINT into a quit of the Qt event loop: the signal handler writes one byte to
 * a non-blocking pipe, and a socket notifier on the UI thread drains the pipe and calls quit.
 */
#include "quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace hub::app {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void on_quit_signal(int) {
  // write may change errno; restoring it keeps the interrupted code's value.
  const int saved = errno;
  const char byte = 'q';
  (void)!::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool install_quit_signals() noexcept {
  // A second call keeps the existing pipe and handlers.
  if (g_pipe[0] >= 0) return true;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return false;
  }
  struct sigaction sa {};
  sa.sa_handler = &on_quit_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  return true;
}

void watch_quit_signals() {
  if (g_pipe[0] < 0 || QCoreApplication::instance() == nullptr) return;
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char buf[64];
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
    QCoreApplication::quit();
  });
}

}  // namespace hub::app
