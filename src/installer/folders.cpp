#include "installer/folders.h"

#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/platform.h"
#include "text/unicode.h"

namespace hub {

namespace fs = std::filesystem;

Result<fs::path> hub_temp_dir() {
  return platform::hub_temp_dir();
}

fs::path programs_dir() {
  const std::optional<std::string> local = platform::env_value("LOCALAPPDATA");
  // An empty value would put the folder under the working directory: it counts as unset.
  if (local && !local->empty() && text::is_valid_utf8(*local))
    return platform::path_from_utf8(*local) / "Programs";
  if (auto data = platform::local_app_data()) return *data / "Programs";
  return platform::system_temp_dir() / "Programs";
}

}  // namespace hub
