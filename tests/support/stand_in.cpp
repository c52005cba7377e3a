/*
 * Each builder call appends one Step to steps_ and returns *this, so calls chain and the program
 * runs its steps in call order. program() and write_to, in the per-system files, turn the list
 * into a shell script or into step lines after stand_in.exe's bytes. Fields that a step does not
 * use stay empty or zero.
 */
#include "support/stand_in.h"

namespace hub::test {

StandIn& StandIn::record_arguments(const std::filesystem::path& file) {
  steps_.push_back({Step::arguments, file, {}});
  return *this;
}

StandIn& StandIn::append_arguments(const std::filesystem::path& file) {
  steps_.push_back({Step::append_arguments, file, {}});
  return *this;
}

StandIn& StandIn::append_line(const std::filesystem::path& file, std::string_view text) {
  steps_.push_back({Step::append, file, std::string(text)});
  return *this;
}

StandIn& StandIn::append_run(const std::filesystem::path& file, std::string_view who) {
  steps_.push_back({Step::run, file, std::string(who)});
  return *this;
}

StandIn& StandIn::pause(std::chrono::milliseconds duration) {
  // The pause is kept as a whole count of milliseconds in number: 1.5 s is stored as 1500.
  steps_.push_back({Step::pause, {}, {}, duration.count()});
  return *this;
}

StandIn& StandIn::exit_with(int code) {
  // The exit code shares the number field with the pause.
  steps_.push_back({Step::exit, {}, {}, code});
  return *this;
}

StandIn& StandIn::killed() {
  steps_.push_back({Step::kill, {}, {}});
  return *this;
}

}  // namespace hub::test
