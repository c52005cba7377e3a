// The Linux part of stand_in.h: a shell script.
#include <fstream>
#include <string>

#include "support/stand_in.h"

namespace hub::test {

namespace {

// The text as one shell word.
std::string shell_word(std::string_view text) {
  // Inside single quotes the shell takes every character literally, so only a quote needs care: it
  // closes the word, adds an escaped quote and reopens, so it's becomes 'it'\''s'.
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string StandIn::program() const {
  std::string script = "#!/bin/sh\n";
  for (const Step& s : steps_) {
    switch (s.kind) {
      case Step::arguments:
        // printf repeats its format for each argument, so the count and then every argument land
        // on lines of their own; > truncates the file first.
        script += "printf '%s\\n' \"$#\" \"$@\" > " + shell_word(s.file.string()) + "\n";
        break;
      case Step::append_arguments:
        // With no arguments, printf still uses its format once, so one empty line is appended.
        script += "printf '%s\\n' \"$@\" >> " + shell_word(s.file.string()) + "\n";
        break;
      case Step::append:
        script += "printf '%s\\n' " + shell_word(s.text) + " >> " + shell_word(s.file.string()) + "\n";
        break;
      case Step::run:
        // $0 is the path the script was started from, and wc -c reading it gives its size in
        // bytes.
        script += "echo " + shell_word(s.text) + " \"$0 $(wc -c < \"$0\")\" >> " +
                  shell_word(s.file.string()) + "\n";
        break;
      case Step::pause:
        // The milliseconds become seconds with three decimals: 1500 gives 1 and "1500" cut to
        // "500", so sleep 1.500; 5 gives sleep 0.005.
        script += "sleep " + std::to_string(s.number / 1000) + "." +
                  std::to_string(1000 + s.number % 1000).substr(1) + "\n";
        break;
      case Step::exit:
        script += "exit " + std::to_string(s.number) + "\n";
        break;
      case Step::kill:
        // The shell sends SIGKILL to its own process id, so it ends as if killed from outside.
        script += "kill -9 $$\n";
        break;
    }
  }
  return script;
}

void StandIn::write_to(const std::filesystem::path& file) const {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << program();
  // The mode is replaced outright, so the script is executable whatever the umask left.
  std::filesystem::permissions(file, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
}

std::string killed_installer_text() {
  return "installer was terminated before it finished";
}

}  // namespace hub::test
