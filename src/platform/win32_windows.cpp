// Text conversions, error texts and COM set-up for the Windows implementation.

#include "platform/win32.h"

#include <windows.h>
#include <objbase.h>
#include <sddl.h>

#include <string>

namespace hub::platform::win32 {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call, without a buffer, only measures; a failure returns empty, the same as empty
  // input.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  // Measured first the same way as in widen; a failure also gives empty.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

std::wstring fit_units(std::wstring_view text, std::size_t units) {
  if (text.size() <= units) return std::wstring(text);
  std::size_t n = units;
  // Only a high surrogate at the cut is dropped: with units 3 and text[2] a high surrogate, two
  // units are kept.
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;  // a high surrogate without its pair
  return std::wstring(text.substr(0, n));
}

std::string narrow_keeping_invalid(std::wstring_view wide) {
  std::string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    // A high and low pair combines into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {  // an unpaired surrogate lands here too
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Only combined pairs reach four bytes, at most U+10FFFF.
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

// A folder from a call that fills a buffer and, when the buffer is too small, returns the size it needs
// (the terminating NUL included).
template <typename Call>
std::wstring folder_from(Call call) {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const UINT n = call(buffer.data(), static_cast<UINT>(buffer.size()));
    if (n == 0) return {};
    // A result below the buffer size is the length written without the NUL; any other is the size
    // needed, so the buffer grows and the call is tried again, at most four times before giving up
    // with empty.
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n);
  }
  return {};
}

}  // namespace

std::wstring windows_directory() {
  return folder_from([](wchar_t* buffer, UINT size) { return ::GetSystemWindowsDirectoryW(buffer, size); });
}

std::wstring system_directory() {
  return folder_from([](wchar_t* buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); });
}

std::string error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // n counts the characters written; when the call fails it is 0 and the buffer stays null, so the
  // text is empty.
  std::wstring text(buffer != nullptr ? buffer : L"", n);
  if (buffer != nullptr) ::LocalFree(buffer);
  // Trailing CR, LF and spaces are cut so the error code can follow on the same line.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  std::string out = text.empty() ? std::string("unknown error") : narrow(text);
  out += " (error " + std::to_string(code) + ")";
  return out;
}

std::string last_error_text() {
  // Must run before any other call can change the thread's last error.
  return error_text(::GetLastError());
}

PrivateDescriptor::PrivateDescriptor() {
  HANDLE token = nullptr;
  // Every early return leaves sd_ null, which get() then reports.
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
  DWORD size = 0;
  (void)::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  const bool have_user = size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  ::CloseHandle(token);
  if (!have_user) return;
  LPWSTR sid = nullptr;
  // The SID text is allocated by the system and freed once it has been copied into the descriptor
  // string.
  if (!::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &sid)) return;
  // Protected (P): nothing inherited from the parent; OICI: what is made inside inherits the same.
  const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;") + sid + L")";
  ::LocalFree(sid);
  PSECURITY_DESCRIPTOR sd = nullptr;
  // On success the system-allocated descriptor is owned here and freed with LocalFree in the
  // destructor.
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    sd_ = sd;
}

PrivateDescriptor::~PrivateDescriptor() {
  if (sd_ != nullptr) ::LocalFree(sd_);
}

ComApartment::ComApartment() {
  // A thread already in another apartment gets a failure here, which leaves initialised_ false.
  const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  initialised_ = SUCCEEDED(hr);  // S_FALSE (already initialised) counts, and is balanced too
}

ComApartment::~ComApartment() {
  // Only a call that counted as initialised is balanced.
  if (initialised_) ::CoUninitialize();
}

}  // namespace hub::platform::win32
