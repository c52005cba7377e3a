#pragma once
// The process's one Qt message handler, installed before QGuiApplication exists.
//
// - A fatal message while the platform back-end starts (no usable platform plugin): the process takes
//   its start-up failure path with the message as the reason (what start-up made is released in order
//   and "Error: " and the message go to stderr), then ends with that path's exit code without
//   unwinding through Qt.
// - A message containing "Binding loop detected": the fatal error "Recursion detected".
// - Everything else goes into the log pipeline with the Qt category as target.

#include <functional>
#include <string_view>

namespace hub::app {

void install_message_handler();
// Marks the span in which QGuiApplication starts its platform back-end.
void set_starting_backend(bool starting) noexcept;
// The exit path of a back-end failure: releases what start-up made, reports the reason and returns the
// exit code. Set before the back-end starts. Without one, the handler writes the "Error: " line itself
// and exits with code 1.
void set_backend_failure_exit(std::function<int(std::string_view reason)> exit_path);

}  // namespace hub::app
