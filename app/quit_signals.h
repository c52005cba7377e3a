#pragma once
// The system's requests to end the Hub act as the main window's close request: they quit the event loop
// on the UI thread, and main runs the normal shut-down. The handlers are installed first thing, so a
// request that arrives during start-up quits the loop on its first turn.
//   Linux (quit_signals_linux.cpp): SIGTERM and SIGINT. The signal handler writes one byte to a
//     self-pipe, and a socket notifier on the UI thread quits the event loop.
//   Windows (quit_signals_windows.cpp): the console's control events (Ctrl+C, Ctrl+Break, the console
//     closed, log-off, shut-down) and the end of the user's session (WM_ENDSESSION to the Hub's window).

namespace hub::app {

// Installs the handlers (on Linux with their pipe). False when they can't be installed (the requests
// then keep the system's default action).
bool install_quit_signals() noexcept;
// Starts serving the requests on the UI thread; needs the QCoreApplication. What serves them lives until
// the application goes.
void watch_quit_signals();

}  // namespace hub::app
