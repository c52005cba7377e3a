#pragma once
// The process's one Qt message handler, installed before QGuiApplication exists.
//
// - A fatal message while the platform back-end starts (no usable platform plugin): "Error: " and the
//   message on stderr, the release hook runs (it releases the log writer and crash-report guards), and
//   the process ends with exit code 1 without unwinding through Qt.
// - A message containing "Binding loop detected": the fatal error "Recursion detected".
// - Everything else goes into the log pipeline with the Qt category as target.

#include <functional>

namespace hub::ui {

void install_message_handler();
// Marks the span in which QGuiApplication starts its platform back-end.
void set_starting_backend(bool starting) noexcept;
// What to release before exiting on a back-end failure. Set once, before the back-end starts.
void set_backend_failure_release(std::function<void()> release);

}  // namespace hub::ui
