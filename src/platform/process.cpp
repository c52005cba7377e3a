// The parts of process handling that call no system function.

#include "platform/process.h"

#include <charconv>

namespace hub::platform {

std::string describe(const ExitStatus& status) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, status.code);
  (void)ec;
  const std::string n(digits, end);
  return status.exited ? "exited with code " + n : "was ended by signal " + n;
}

Result<ExitStatus> run_and_wait(const std::vector<std::string>& argv, SpawnOptions options) {
  auto child = spawn_process(argv, options);
  if (!child) return make_error(child.error());
  return wait_for_exit(*child);
}

}  // namespace hub::platform
