// prefix_state_windows.h: the record is a UTF-8 text file in the user's profile folder (which no test
// moves), one line per value: root, key, name, then "-" for a value that was not there, or its type
// and data, separated by tabs.
#include "support/prefix_state_windows.h"

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/win32.h"

namespace hub::test::prefix_state {

namespace {

using platform::win32::narrow;
using platform::win32::widen;

std::wstring record_path() {
  PWSTR raw = nullptr;
  std::wstring path;
  if (::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &raw) == S_OK) path = raw;
  ::CoTaskMemFree(raw);
  if (path.empty()) throw std::runtime_error("the user's profile folder cannot be obtained");
  return path + L"\\hub-tests-changed-settings.txt";
}

// The record, opened for writing by this program alone; INVALID_HANDLE_VALUE when a live program holds
// it for longer than `patience` (another program's start looks at it for a moment). Not inherited by
// child processes.
HANDLE open_record(std::chrono::milliseconds patience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const HANDLE h = ::CreateFileW(record_path().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD err = ::GetLastError();
    if (err != ERROR_SHARING_VIOLATION) {
      throw std::runtime_error("cannot open the record of changed settings (error " + std::to_string(err) +
                               ")");
    }
    if (std::chrono::steady_clock::now() >= end) return INVALID_HANDLE_VALUE;
    ::Sleep(10);
  }
}

// Whether the program was started with --without-user-folders: its tests run beside others that
// change these settings or read them (windows/CMakeLists.txt).
bool started_without_the_lock() {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  bool found = false;
  for (int i = 1; argv != nullptr && i < argc; ++i) {
    found = found || std::wstring_view(argv[i]) == L"--without-user-folders";
  }
  ::LocalFree(argv);
  return found;
}

// A Hold that began in the program's start, which puts back and waits for nobody.
bool at_start = false;

const wchar_t* root_name(HKEY root) {
  return root == HKEY_LOCAL_MACHINE ? L"HKLM" : L"HKCU";
}
HKEY root_of(const std::wstring& name) {
  return name == L"HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

void write_value(HKEY root, const std::wstring& key, const std::wstring& name,
                 const std::optional<Setting>& setting) {
  HKEY k = nullptr;
  if (!setting) {
    // Nothing to delete in a key that is not there, and nothing made for it.
    const LSTATUS opened = ::RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE, &k);
    if (opened == ERROR_FILE_NOT_FOUND) return;
    if (opened != ERROR_SUCCESS) throw std::runtime_error("cannot open " + narrow(key));
  } else if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
             ERROR_SUCCESS) {
    throw std::runtime_error("cannot open " + narrow(key));
  }
  LSTATUS status = ERROR_SUCCESS;
  if (setting) {
    status = ::RegSetValueExW(k, name.empty() ? nullptr : name.c_str(), 0, setting->type,
                              reinterpret_cast<const BYTE*>(setting->data.c_str()),
                              static_cast<DWORD>((setting->data.size() + 1) * sizeof(wchar_t)));
  } else {
    const LSTATUS deleted = ::RegDeleteValueW(k, name.empty() ? nullptr : name.c_str());
    if (deleted != ERROR_FILE_NOT_FOUND) status = deleted;
  }
  ::RegCloseKey(k);
  if (status != ERROR_SUCCESS) throw std::runtime_error("cannot set " + narrow(key) + "\\" + narrow(name));
}

std::string read_all(HANDLE h) {
  std::string text;
  ::SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

void empty_record(HANDLE h) {
  ::SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  ::SetEndOfFile(h);
}

// Sets every value the record names back to what it holds, the first line of a value winning.
void put_back_recorded(HANDLE h) {
  std::istringstream lines(read_all(h));
  std::set<std::tuple<std::wstring, std::wstring, std::wstring>> done;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::wstring> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(widen(field));
    if (fields.size() < 4) continue;  // a line cut short when its program ended: nothing was changed yet
    if (!done.insert({fields[0], fields[1], fields[2]}).second) continue;
    std::optional<Setting> setting;
    if (fields[3] != L"-")
      setting = Setting{static_cast<DWORD>(std::stoul(fields[3])), fields.size() > 4 ? fields[4] : L""};
    write_value(root_of(fields[0]), fields[1], fields[2], setting);
  }
  empty_record(h);
}

struct State {
  std::mutex mutex;
  int holds = 0;
  HANDLE record = INVALID_HANDLE_VALUE;
  std::set<std::tuple<HKEY, std::wstring, std::wstring>> recorded;
};
State& state() {
  static State s;
  return s;
}

}  // namespace

Hold::Hold() {
  if (started_without_the_lock()) {
    throw std::logic_error(
        "this test changes what every process reads (the user's shell folders, the programs that open "
        "links) beside tests that change or read it: its suite belongs among its program's FOLDER_SUITES "
        "(windows/CMakeLists.txt)");
  }
  State& s = state();
  const std::lock_guard lock(s.mutex);
  if (s.holds == 0) {
    // A death test's child of a test that holds it waits a moment, then goes on without a record: what
    // it changes, its parent gives back.
    s.record = open_record(at_start ? std::chrono::milliseconds(0) : std::chrono::milliseconds(2000));
    if (s.record != INVALID_HANDLE_VALUE) put_back_recorded(s.record);
    s.recorded.clear();
  }
  ++s.holds;
}

Hold::~Hold() {
  State& s = state();
  const std::lock_guard lock(s.mutex);
  if (--s.holds > 0 || s.record == INVALID_HANDLE_VALUE) return;
  // Whatever a scope did not give back (it should have) goes back now.
  try {
    put_back_recorded(s.record);
  } catch (...) {
  }
  ::CloseHandle(s.record);
  s.record = INVALID_HANDLE_VALUE;
  ::DeleteFileW(record_path().c_str());
}

std::optional<Setting> value(HKEY root, const std::wstring& key, const std::wstring& name) {
  const wchar_t* value_name = name.empty() ? nullptr : name.c_str();
  DWORD type = 0;
  DWORD size = 0;
  if (::RegGetValueW(root, key.c_str(), value_name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (::RegGetValueW(root, key.c_str(), value_name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     &type, data.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  data.resize(size / sizeof(wchar_t));
  while (!data.empty() && data.back() == L'\0') data.pop_back();
  return Setting{type, data};
}

void set_value(HKEY root, const std::wstring& key, const std::wstring& name,
               const std::optional<Setting>& setting) {
  State& s = state();
  const std::lock_guard lock(s.mutex);
  if (s.holds > 0 && s.record != INVALID_HANDLE_VALUE && s.recorded.insert({root, key, name}).second) {
    // What it was, on its way to the file before the value changes.
    const std::optional<Setting> before = value(root, key, name);
    std::wstring line = std::wstring(root_name(root)) + L"\t" + key + L"\t" + name + L"\t";
    line += before ? std::to_wstring(before->type) + L"\t" + before->data : L"-";
    const std::string bytes = narrow(line) + "\n";
    ::SetFilePointer(s.record, 0, nullptr, FILE_END);
    DWORD written = 0;
    if (!::WriteFile(s.record, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
      throw std::runtime_error("cannot record a changed setting");
    }
  }
  write_value(root, key, name, setting);
}

void put_back_what_an_ended_program_left() {
  const Hold hold;
}

namespace {
// Every program that links this puts back what one that ended before it left changed.
[[maybe_unused]] const bool put_back_at_start = [] {
  if (started_without_the_lock()) return false;
  at_start = true;
  try {
    put_back_what_an_ended_program_left();
  } catch (const std::exception&) {
  }
  at_start = false;
  return true;
}();
}  // namespace

}  // namespace hub::test::prefix_state
