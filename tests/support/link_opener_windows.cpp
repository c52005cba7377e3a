// The Windows part of link_opener.h: the stand-in as the program that opens the http, https and
// javascript schemes. It is written into HKLM\Software\Classes, the machine's part of what
// HKEY_CLASSES_ROOT shows: Wine reads no per-user classes for a scheme, and its test processes run
// elevated. The values that were there come back at the end, or when this program ended first, when
// the next program that links the record starts (support/prefix_state_windows.h).
#include <windows.h>

#include "support/link_opener.h"

#include "platform/win32.h"
#include "support/prefix_state_windows.h"
#include "support/stand_in.h"

namespace hub::test {

namespace {

constexpr const wchar_t* SCHEMES[] = {L"http", L"https", L"javascript"};

std::wstring command_key(const wchar_t* scheme) {
  return std::wstring(L"Software\\Classes\\") + scheme + L"\\shell\\open\\command";
}

std::optional<std::wstring> command_of(const wchar_t* scheme) {
  wchar_t value[4096];
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, command_key(scheme).c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

void set_command(const wchar_t* scheme, const std::optional<std::wstring>& command) {
  std::optional<prefix_state::Setting> setting;
  if (command) setting = prefix_state::Setting{REG_SZ, *command};
  prefix_state::set_value(HKEY_LOCAL_MACHINE, command_key(scheme), L"", setting);
}

}  // namespace

LinkOpenerStandIn::LinkOpenerStandIn(const std::filesystem::path& dir)
    : record_(dir / "opened"), hold_(std::make_shared<prefix_state::Hold>()) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path opener = dir / "opener.exe";
  StandIn().append_arguments(record_).write_to(opener);
  for (const wchar_t* scheme : SCHEMES) {
    const std::optional<std::wstring> previous = command_of(scheme);
    previous_.push_back(previous ? std::optional<std::string>(platform::win32::narrow(*previous))
                                 : std::nullopt);
    set_command(scheme, L"\"" + opener.wstring() + L"\" \"%1\"");
  }
}

LinkOpenerStandIn::~LinkOpenerStandIn() {
  for (std::size_t i = 0; i < std::size(SCHEMES); ++i) {
    const wchar_t* scheme = SCHEMES[i];
    if (previous_[i]) {
      set_command(scheme, platform::win32::widen(*previous_[i]));
      continue;
    }
    set_command(scheme, std::nullopt);
    // The keys this made, as far as nothing else is in them.
    const std::wstring base = std::wstring(L"Software\\Classes\\") + scheme;
    for (const wchar_t* below : {L"\\shell\\open\\command", L"\\shell\\open", L"\\shell"})
      ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, (base + below).c_str());
  }
}

}  // namespace hub::test
