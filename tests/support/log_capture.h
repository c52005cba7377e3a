#pragma once
// Test helper: installs, once per process, a logging pipeline that passes everything from INFO up and
// writes plain lines to a file, so tests can look for the lines the code under test logged.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "logging/pipeline.h"
#include "support/temp_env.h"

namespace hub::test {

class LogCapture {
 public:
  static LogCapture& get() {
    static LogCapture capture;
    return capture;
  }
  // Everything logged since the pipeline was installed.
  std::string text() const { return read_file(path_); }
  // Whether a whole line "<time> <LEVEL> <target>: <message>" was logged.
  bool has_line(const std::string& level, const std::string& target, const std::string& message) const {
    const std::string tail = level + " " + target + ": " + message;
    std::istringstream lines(text());
    std::string line;
    while (std::getline(lines, line)) {
      if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
          line[line.size() - tail.size() - 1] == ' ') {
        return true;
      }
    }
    return false;
  }

 private:
  LogCapture() {
    char name[] = "/tmp/hub-log-capture-XXXXXX";
    const int fd = ::mkstemp(name);
    path_ = name;
    auto filter = log::Filter::parse("info");
    (void)log::install_pipeline(std::make_unique<log::Pipeline>(
        *filter, std::make_unique<log::ConsoleOutput>(fd, false), nullptr, nullptr));
  }
  ~LogCapture() { ::unlink(path_.c_str()); }

  std::string path_;
};

}  // namespace hub::test
