// The machine description on Windows: the operating system's name and version from PowerShell's fixed
// query, the machine's name, and the C runtime's local time with the zone offset worked out here.

#include "platform/system_info.h"

#include <windows.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/win32.h"
#include "text/unicode.h"

namespace hub::platform {

namespace {

namespace fs = std::filesystem;

// The one query the Hub runs: the system's caption and version number ("Microsoft Windows 11 Pro
// 10.0.22631.0"). A fixed text; nothing from outside goes into it.
constexpr const char* OS_QUERY =
    "(Get-CimInstance Win32_OperatingSystem).Caption + ' ' + [Environment]::OSVersion.Version";
// Far more than the query prints; the rest is read and dropped.
constexpr std::size_t MAX_OUTPUT = 64 * 1024;

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) noexcept : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const noexcept { return h_; }
  HANDLE* out() noexcept { return &h_; }
  bool valid() const noexcept { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void reset() noexcept {
    if (valid()) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// Runs the program (argv[0], a full path: nothing is searched for) and returns its standard output when it
// ended with exit code 0; none when it could not be started or failed. Standard input and standard error go
// to NUL. Waits for it without a limit.
std::optional<std::string> run_for_output(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  const auto line = windows_command_line(argv);
  if (!line) return std::nullopt;
  const std::wstring application = win32::widen(argv[0]);
  std::wstring command = win32::widen(*line);

  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  Handle read_end;
  Handle write_end;
  if (!::CreatePipe(read_end.out(), write_end.out(), &inherit, 0)) return std::nullopt;
  (void)::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT,
                               0);  // only the writing end goes to the child
  Handle nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr));
  if (!nul.valid()) return std::nullopt;

  // Exactly these handles are inherited, none of the Hub's others.
  HANDLE handles[] = {write_end.get(), nul.get()};
  SIZE_T size = 0;
  (void)::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> buffer(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return std::nullopt;
  const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                                  sizeof handles, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = write_end.get();
  startup.StartupInfo.hStdError = nul.get();
  startup.lpAttributeList = listed ? attributes : nullptr;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE,
                                        listed ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr, nullptr,
                                        &startup.StartupInfo, &process);
  ::DeleteProcThreadAttributeList(attributes);
  write_end.reset();  // the child holds the only writing end now: the pipe ends when the child does
  nul.reset();
  if (!started) return std::nullopt;
  Handle child(process.hProcess);
  ::CloseHandle(process.hThread);

  std::string output;
  char chunk[4096];
  DWORD got = 0;
  while (::ReadFile(read_end.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
    if (output.size() < MAX_OUTPUT)
      output.append(chunk, std::min<std::size_t>(got, MAX_OUTPUT - output.size()));
  }
  DWORD code = 1;
  if (::WaitForSingleObject(child.get(), INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(child.get(), &code) || code != 0) {
    return std::nullopt;
  }
  return output;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::string os_description() {
  const std::string fallback = "windows " + std::string(architecture_name());
  // PowerShell by its full path in the system folder, never by a search that starts in the working
  // folder.
  const std::wstring system = win32::system_directory();
  if (system.empty()) return fallback;
  const fs::path powershell = fs::path(system) / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
  auto output = run_for_output(
      {win32::narrow(powershell.wstring()), "-NoProfile", "-NonInteractive", "-Command", OS_QUERY});
  if (!output) return fallback;
  const std::string valid = text::to_valid_utf8(*output);
  const std::string_view trimmed = text::trim_ws(valid);
  if (trimmed.empty()) return fallback;
  return std::string(trimmed) + " (" + std::string(architecture_name()) + ")";
}

std::optional<std::string> machine_name() {
  // The process environment itself (it may hold an empty value, which the C runtime's copy cannot).
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n =
        ::GetEnvironmentVariableW(L"COMPUTERNAME", value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) break;
      return std::string();  // set, and empty
    }
    if (n < value.size()) {
      value.resize(n);
      return win32::narrow_keeping_invalid(value);
    }
    value.resize(n);
  }
  wchar_t host[256];
  DWORD size = 256;
  if (!::GetComputerNameExW(ComputerNameDnsHostname, host, &size)) return std::nullopt;
  return win32::narrow_keeping_invalid(std::wstring_view(host, size));
}

std::string local_time_text(std::chrono::system_clock::time_point when, const char* pattern) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  const std::optional<std::tm> found = local_time(t);
  if (!found) return {};
  const std::tm local = *found;
  // The C runtime's %z writes the zone's name: write the offset from UTC (+hhmm) ourselves.
  const std::int64_t as_utc = days_from_civil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                              static_cast<unsigned>(local.tm_mday)) *
                                  86400 +
                              local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  const std::int64_t offset_minutes = (as_utc - static_cast<std::int64_t>(t)) / 60;
  const std::int64_t magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char zone[8];
  std::snprintf(zone, sizeof zone, "%c%02d%02d", offset_minutes < 0 ? '-' : '+',
                static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
  std::string format;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 'z') {
      format += zone;
      ++p;
    } else if (p[0] == '%' && p[1] != '\0') {
      format += p[0];
      format += p[1];
      ++p;
    } else {
      format += *p;
    }
  }
  char buf[256];
  const std::size_t n = std::strftime(buf, sizeof buf, format.c_str(), &local);
  return std::string(buf, n);
}

std::optional<std::tm> local_time(std::time_t instant) {
  // _tzset first: the C runtime reads TZ (else the system's zone) only then.
  ::_tzset();
  std::tm local{};
  if (::localtime_s(&local, &instant) != 0) return std::nullopt;
  return local;
}

}  // namespace hub::platform
