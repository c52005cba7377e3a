// The Linux part of file_manager.h: recording dbus-send and xdg-open first on PATH. Over a session bus
// the Hub asks the file manager to show the file (dbus-send's ShowItems call); without one it opens
// the file's folder with xdg-open, recorded as a line "xdg-open FOLDER".
#include "support/file_manager.h"

#include <cstdlib>
#include <fstream>

#include "platform/platform.h"
#include "support/temp_env.h"

namespace hub::test {

namespace {

void write_script(const std::filesystem::path& p, const std::string& body) {
  std::ofstream(p, std::ios::binary) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(p, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
}

}  // namespace

FileManagerStandIn::FileManagerStandIn(const std::filesystem::path& dir)
    : record_(dir / "revealed"), variable_("PATH") {
  const std::filesystem::path bin = dir / "bin";
  std::filesystem::create_directories(bin);
  write_script(bin / "dbus-send", "printf '%s\\n' \"$@\" >> '" + record_.string() + "'\n");
  write_script(bin / "xdg-open", "printf 'xdg-open %s\\n' \"$*\" >> '" + record_.string() + "'\n");
  if (const char* path = std::getenv("PATH")) previous_ = path;
  set_env(variable_, bin.string() + ":/usr/bin:/bin");
}

FileManagerStandIn::~FileManagerStandIn() {
  set_env(variable_, previous_);
}

std::size_t FileManagerStandIn::reveals() const {
  // One ShowItems call, or one folder opened, per file shown.
  const std::string text = read_file(record_);
  std::size_t n = 0;
  for (auto at = text.find("ShowItems"); at != std::string::npos; at = text.find("ShowItems", at + 1)) ++n;
  for (auto at = text.find("xdg-open "); at != std::string::npos; at = text.find("xdg-open ", at + 1)) ++n;
  return n;
}

bool FileManagerStandIn::revealed(const std::filesystem::path& file) const {
  const std::string text = read_file(record_);
  return text.find(platform::file_uri(file)) != std::string::npos ||
         text.find("xdg-open " + file.parent_path().string() + "\n") != std::string::npos;
}

}  // namespace hub::test
