// The Windows part of file_manager.h: the stand-in explorer.exe (the test prefix's Explorer) records the
// file of each "/select,<file>" into the file that HUB_EXPLORER_RECORD names, one UTF-8 line each.
#include <windows.h>

#include "support/file_manager.h"

#include <sstream>

#include "support/temp_env.h"

namespace hub::test {

namespace {

std::string utf8(const std::filesystem::path& p) {
  const std::wstring& w = p.native();
  std::string s(w.size() * 3 + 1, '\0');
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(),
                                      static_cast<int>(s.size()), nullptr, nullptr);
  s.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return s;
}

}  // namespace

FileManagerStandIn::FileManagerStandIn(const std::filesystem::path& dir)
    : record_(dir / "revealed"), variable_("HUB_EXPLORER_RECORD") {
  std::filesystem::create_directories(dir);
  if (const char* v = std::getenv(variable_.c_str())) previous_ = v;
  set_env(variable_, utf8(record_));
}

FileManagerStandIn::~FileManagerStandIn() {
  set_env(variable_, previous_);
}

std::size_t FileManagerStandIn::reveals() const {
  std::istringstream in(read_file(record_));
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

bool FileManagerStandIn::revealed(const std::filesystem::path& file) const {
  std::istringstream in(read_file(record_));
  for (std::string line; std::getline(in, line);) {
    if (line == utf8(std::filesystem::absolute(file))) return true;
  }
  return false;
}

}  // namespace hub::test
