#pragma once
// The operating-system layer: what the Hub asks of the system it runs on.
// The Linux implementation (*_linux.cpp) runs here; a Windows one sits behind the same interface.
// Child processes (spawning, waiting) are in platform/process.h.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace hub::platform {

namespace fs = std::filesystem;

// Local application data (Windows FOLDERID_LocalAppData; here $XDG_DATA_HOME, else ~/.local/share).
std::optional<fs::path> local_app_data();
// Roaming application data (FOLDERID_RoamingAppData; here $XDG_CONFIG_HOME, else ~/.config).
std::optional<fs::path> roaming_app_data();
// The user's Downloads and Desktop folders, and the profile (home) folder.
std::optional<fs::path> downloads_dir();
std::optional<fs::path> desktop_dir();
std::optional<fs::path> profile_dir();
// The system temporary folder.
fs::path system_temp_dir();
// The Hub's own temporary folder, private to the user (created 0700, checked to be the user's own
// directory and not a link). Made once per process; made again only when the folder has gone.
Result<fs::path> hub_temp_dir();
// What hub_temp_dir() does, under a given base folder and without remembering the result:
// base/BrindlecotHub-<uid> when it is (or can be made) the user's private folder, else a new private
// folder base/BrindlecotHub-XXXXXX. (Windows: base\BrindlecotHub when it is the user's own real folder,
// else base\BrindlecotHub-XXXXXXXX; made with a descriptor that admits only the user and the system.)
Result<fs::path> make_private_temp_dir(const fs::path& base);

// Names the calling thread (as tools and crash reports show it). Names are cut to what the system keeps.
void set_current_thread_name(std::string_view name);

// Ends the process at once through the system's fail-fast mechanism: no exit handlers, destructors or
// buffered output run (SIGABRT here; on Windows a fail-fast exception, exit status 0xC0000409).
[[noreturn]] void fail_fast() noexcept;

// The Hub's own process id, as the system's tools show it.
std::uint32_t current_process_id() noexcept;

// A write to a connection or pipe whose other end has gone fails with an error instead of ending the
// process (SIGPIPE ignored here; Windows has no such signal). Process-wide.
void ignore_broken_pipe_signal() noexcept;

// Takes the working folder (and PATH) out of the search for the libraries the process loads from then
// on: a library named without a folder comes only from the program's own folder or the system folder
// (Windows: SetDefaultDllDirectories). Called first at start-up. Linux: the dynamic loader never looks
// in the working folder, and nothing changes.
void restrict_library_search() noexcept;

// The longest file name, in bytes of UTF-8, that the folder's file system takes (here the folder's
// NAME_MAX; on Windows the volume's longest component in UTF-16 units, which a UTF-8 name of as many
// bytes never exceeds); 255 when the system does not say.
std::size_t longest_file_name(const fs::path& folder);

// Opens a file, folder or web address with the user's default handler and returns once the launch has
// finished. The error text says why the launch failed.
Result<void> open_with_default_handler(const std::string& target);
// Opens a program: an executable file is started directly as a process of its own (the result is that
// of starting it; it is not waited for), anything else goes to the default handler.
Result<void> launch_program(const fs::path& path);
// Shows the file, selected, in the user's file manager. Does not wait; failures are dropped. Linux: the
// file manager is asked over the session bus only when one is known (platform/session_bus.h);
// otherwise, or when dbus-send cannot be started, the file's folder is opened instead.
void reveal_in_file_manager(const fs::path& file);

// The file: URI of an absolute path, every byte other than RFC 3986 unreserved characters and '/'
// percent-encoded ("/a b,c" gives "file:///a%20b%2Cc").
std::string file_uri(const fs::path& absolute_path);

}  // namespace hub::platform
