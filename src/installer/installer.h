#pragma once
// Installing a catalogue application's latest release: the enclosure is streamed into a private folder
// of its own under the Hub's temporary folder while the card shows the progress, checked against its
// Ed25519 signature, then run as an installer (".exe") or expanded into the per-user programs folder
// (".zip"); the download is deleted after success, the installed version is detected again and the
// outcome goes to the application's row.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "appcast/release_info.h"
#include "catalogue/app_tiles.h"
#include "core/result.h"
#include "http/http_client.h"
#include "installer/download.h"
#include "manifest/app_entry.h"
#include "platform/installer_launch.h"
#include "runtime/task_context.h"
#include "signature/signature.h"
#include "ui_port/ui_port.h"

namespace hub {

// What an install relies on besides its inputs. The defaults are the Hub's own.
struct InstallEnvironment {
  std::string public_key = BUILTIN_ED25519_PUBLIC_KEY;  // base64 Ed25519 key the file must be signed with
  std::chrono::seconds stall_timeout = DOWNLOAD_STALL_TIMEOUT;  // see download_to_file
  platform::InstallerLauncher* launcher = &platform::system_installer_launcher();
};

// The task behind "Install", "Update" and "Retry". Ends without a trace for an id that is not in the
// catalogue, and while the same application's install (or download) runs; without a known release the
// row becomes Failed with "no release information"; otherwise the row shows Downloading, Installing and
// then Installed with the detected version, or Failed with the shortened error, logged whole at ERROR
// as "install of {id} failed: {error}".
asio::awaitable<void> run_install(TaskContext ctx, std::string id);
asio::awaitable<void> run_install(TaskContext ctx, std::string id, InstallEnvironment env);

// Download, verification and the installer's run or the archive's expansion; posts the progress to the
// application's row through window. The download goes into a new private folder of this attempt's own
// under the Hub's temporary folder ("install-", a key of the application's id, random characters); the
// folders of the application's earlier attempts (a failed one keeps its download) are removed when
// this one's is made, so only the latest failed attempt's file stays. The error texts are the fixed
// sentences and prefixes of each step.
asio::awaitable<Result<void>> install_app(RuntimeHandle runtime, http::Client client, AppEntry entry,
                                          ReleaseInfo release, WeakWindow window, RowRef row,
                                          InstallEnvironment env = {});

// The argument text of an installer run: the release's installer arguments as they are (empty included),
// "/S" when it has none.
std::string installer_arguments_text(const std::optional<std::string>& installer_arguments);

// Runs the installer and waits for it to end, without holding a worker: started with the argument text
// split at white space into words; when the system says the installer needs elevation (logged at INFO
// under BrindlecotHub::installer), run_elevated with the text unchanged on the blocking pool.
asio::awaitable<Result<void>> run_exe_installer(RuntimeHandle runtime, platform::InstallerLauncher& launcher,
                                                std::filesystem::path installer, std::string arguments);

// An elevated start as the install sees it: the exit code (none when it could not be read) or the
// error text of how the start ended. Blocking.
Result<std::optional<std::uint32_t>> run_elevated(platform::InstallerLauncher& launcher,
                                                  const std::filesystem::path& installer,
                                                  const std::string& arguments);
// The install's result for an elevated run's outcome: 0 succeeds, another code fails with
// "installer exited with code {}" (signed), no code with "installer was terminated before it finished";
// an error text is passed on unchanged.
Result<void> elevated_install_result(const Result<std::optional<std::uint32_t>>& outcome);

}  // namespace hub
