#pragma once
// Starting a downloaded installer: the normal start, and the start through the system's elevation
// prompt when the system says the installer needs it. What each outcome means for an install (its
// texts, its exit codes) is decided by the installer flow, not here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace hub::platform {

// How the system answered a normal start.
struct InstallerStart {
  enum class Kind {
    Started,            // running; child is set and must be waited for
    ElevationRequired,  // the system refused to start it without elevation
    Failed,             // not started; error is the system's text
  };
  Kind kind = Kind::Failed;
  std::optional<ChildProcess> child;
  std::string error;
};

// How a start through the elevation prompt ended.
struct ElevatedLaunch {
  enum class Kind {
    Finished,   // the installer ran and has ended; exit_code is set when it could be read
    Untracked,  // the system started it but gave nothing to wait on
    Declined,   // the user declined the prompt
    Failed,     // not started; error is the system's text
  };
  Kind kind = Kind::Failed;
  std::optional<std::uint32_t> exit_code;
  std::string error;
};

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // Starts the installer with these argument words, each passed as one argument. The working folder,
  // environment and standard handles are the Hub's own.
  virtual InstallerStart start(const std::filesystem::path& installer,
                               const std::vector<std::string>& words) = 0;
  // Starts the installer through the elevation prompt with the argument text as one string, left to
  // the installer to parse, and waits until it has ended. Blocks: run it on the blocking pool.
  virtual ElevatedLaunch run_elevated(const std::filesystem::path& installer,
                                      const std::string& arguments) = 0;
};

// The system's launcher. Usable from any thread. On Linux no start asks for elevation.
InstallerLauncher& system_installer_launcher();

}  // namespace hub::platform
