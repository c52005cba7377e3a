/*
 * Decides console colour from NO_COLOR and writes each line to the descriptor while holding the
 * output's mutex.
 */
#include "logging/console.h"

namespace hub::log {

bool console_colour(const char* no_color) noexcept {
  return no_color == nullptr || *no_color == '\0';
}

void ConsoleOutput::write_line(std::string_view line) noexcept {
  std::lock_guard lock(mu_);
  (void)write_all(fd_, line);
}

}  // namespace hub::log
