// The Linux part of link_opener.h: xdg-open first on PATH. xdg-open is also what opens a folder (the
// Hub's reveal without a session bus), so a folder goes on to the xdg-open that came before this one
// on PATH (a file-manager stand-in, where the test has one) and only links are recorded here.
#include "support/link_opener.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_env.h"

namespace hub::test {

namespace {

std::string shell_word(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

LinkOpenerStandIn::LinkOpenerStandIn(const std::filesystem::path& dir) : record_(dir / "opened") {
  const std::filesystem::path bin = dir / "bin";
  std::filesystem::create_directories(bin);
  const char* path = std::getenv("PATH");
  previous_.push_back(path != nullptr ? std::optional<std::string>(path) : std::nullopt);
  const std::string before = previous_[0].value_or("/usr/bin:/bin");
  const std::filesystem::path opener = bin / "xdg-open";
  std::ofstream(opener, std::ios::binary | std::ios::trunc)
      << "#!/bin/sh\n"
      << "if [ -d \"$1\" ]; then PATH=" << shell_word(before) << "; export PATH; exec xdg-open \"$@\"; fi\n"
      << "printf '%s\\n' \"$@\" >> " << shell_word(record_.string()) << "\n";
  std::filesystem::permissions(opener, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
  set_env("PATH", bin.string() + ":" + before);
}

LinkOpenerStandIn::~LinkOpenerStandIn() {
  set_env("PATH", previous_[0]);
}

}  // namespace hub::test
