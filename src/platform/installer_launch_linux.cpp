// Installer starts on Linux: a plain child process. The system has no elevation prompt for a user's
// program, so no start reports that it needs one.

#include "platform/installer_launch.h"

namespace hub::platform {
namespace {

class LinuxInstallerLauncher final : public InstallerLauncher {
 public:
  InstallerStart start(const std::filesystem::path& installer,
                       const std::vector<std::string>& words) override {
    std::vector<std::string> argv;
    argv.reserve(words.size() + 1);
    argv.push_back(installer.string());
    argv.insert(argv.end(), words.begin(), words.end());
    SpawnOptions options;
    options.search_path = false;
    auto child = spawn_process(argv, options);
    InstallerStart out;
    if (child) {
      out.kind = InstallerStart::Kind::Started;
      out.child = *child;
    } else {
      out.kind = InstallerStart::Kind::Failed;
      out.error = child.error();
    }
    return out;
  }

  ElevatedLaunch run_elevated(const std::filesystem::path&, const std::string&) override {
    ElevatedLaunch out;
    out.kind = ElevatedLaunch::Kind::Failed;
    out.error = "this system has no elevation prompt";
    return out;
  }
};

}  // namespace

InstallerLauncher& system_installer_launcher() {
  static LinuxInstallerLauncher launcher;
  return launcher;
}

}  // namespace hub::platform
