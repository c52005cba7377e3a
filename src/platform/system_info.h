#pragma once
// What the Hub can say about the machine it runs on: the operating system's description, the
// machine's name and the local time. The Linux implementation is system_info_linux.cpp.

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace hub::platform {

// The processor architecture the Hub was built for ("x86_64", "aarch64", ...).
std::string_view architecture_name() noexcept;

// The operating system as one line: its name and version, then the architecture in parentheses
// ("Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 (x86_64)"). When the system says nothing about
// itself: the system family and the architecture ("linux x86_64"). Never fails.
std::string os_description();

// The parts of os_description. The description from an os-release text (the PRETTY_NAME entry, its
// quotes and escapes removed) and a kernel release, either possibly missing.
std::optional<std::string> os_release_pretty_name(std::string_view os_release_text);
std::string os_description_from(std::optional<std::string_view> pretty_name,
                                std::optional<std::string_view> kernel_release);

// The machine's name as the system gives it: COMPUTERNAME when it is set (even when empty), else the
// host name. Raw bytes, not checked for valid UTF-8; none when neither can be read.
std::optional<std::string> machine_name();

// The local date and time of `when` in the strftime `pattern` ("%Y-%m-%d %H:%M:%S %z"), in the time
// zone the system is set to (TZ, else the system's zone), read anew on every call.
std::string local_time_text(std::chrono::system_clock::time_point when, const char* pattern);

// The instant broken down into the local date and time, in the same time zone, read anew on every call;
// none when the system can't convert it.
std::optional<std::tm> local_time(std::time_t instant);

}  // namespace hub::platform
