#pragma once
namespace hub::ui {
// The Hub's process entry: start-up, the event loop and shut-down. Returns the exit code.
// Reads no command-line arguments.
int run_hub();
}  // namespace hub::ui
