#pragma once
// SIGTERM and SIGINT act as the main window's close request: the signal handler writes one byte to a
// self-pipe, and a socket notifier on the UI thread quits the event loop. The handlers are installed
// first thing, so a signal that arrives during start-up quits the loop on its first turn.

namespace hub::app {

// Installs the signal handlers and the pipe. False when the pipe can't be made (the signals then keep
// their default action).
bool install_quit_signals() noexcept;
// Starts watching the pipe; needs the QCoreApplication. The notifier lives until the application goes.
void watch_quit_signals();

}  // namespace hub::app
