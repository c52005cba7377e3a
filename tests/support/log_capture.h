#pragma once
// Test helper: installs, once per process, a logging pipeline that passes everything from INFO up and
// writes plain lines to a file, so tests can look for the lines the code under test logged.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
  LogCapture() : dir_(make_temp_dir("hub-log-capture-")), path_(dir_ / "log.txt") {
    // Open for the rest of the process; binary, so that lines end as written.
    std::FILE* file = std::fopen(path_.string().c_str(), "ab");
    auto filter = log::Filter::parse("info");
    (void)log::install_pipeline(std::make_unique<log::Pipeline>(
        *filter, std::make_unique<log::ConsoleOutput>(file != nullptr ? fileno(file) : -1, false), nullptr,
        nullptr));
  }
  ~LogCapture() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path dir_;
  std::filesystem::path path_;
};

}  // namespace hub::test
