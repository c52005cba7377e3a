#pragma once
// The Hub core of a fault case, which runs in a child process of its own (a private mount namespace, a
// writer that is killed): the shared TestCore with two workers and the case's applications in the
// catalogue and as rows, and the environment of a temporary home whose every request stays on this
// machine.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/serve_posts.h"
#include "support/test_core.h"

namespace hub::test {

// Points the Hub's folders into home: HOME, XDG_DATA_HOME (local data), XDG_CONFIG_HOME (roaming data
// and user-dirs.dirs), TMPDIR and LOCALAPPDATA; no program folders; requests only to loopback. The file
// manager and the opener are stand-ins that do nothing (home/bin first on PATH, no session bus), so a
// writer that reveals its file shows nothing on the desktop the tests run on.
inline void use_home(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  for (const char* d : {"data", "config", "tmp", "local", "bin"}) fs::create_directories(home / d);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
  ::setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
  for (const char* tool : {"dbus-send", "xdg-open"}) {
    std::ofstream(home / "bin" / tool) << "#!/bin/sh\nexit 0\n";
    fs::permissions(home / "bin" / tool, fs::perms::owner_all);
  }
  const char* path = std::getenv("PATH");
  ::setenv("PATH", ((home / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  keep_requests_local();
}

class HubCore : public TestCore {
 public:
  explicit HubCore(const std::vector<AppEntry>& apps = {}) : TestCore(nullptr, 2) { set_apps(apps); }
};

}  // namespace hub::test
