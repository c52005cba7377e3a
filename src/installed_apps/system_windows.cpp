// The uninstall entries from the Windows registry, and version resources through the Windows version API.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "installed_apps/uninstall_source.h"
#include "installed_apps/version_resource.h"
#include "platform/listing.h"

namespace hub {
namespace {

constexpr DWORD SUBKEY_NAME_UNITS = 2048;
// Far above any real uninstall key; a key whose enumeration keeps failing cannot hold the search forever.
constexpr DWORD MAX_ENUMERATED = 1u << 20;
// Registry values beyond this are not strings anyone put there on purpose.
constexpr DWORD MAX_VALUE_BYTES = 1u << 20;

class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_ != nullptr) ::RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() noexcept { return &h_; }
  HKEY get() const noexcept { return h_; }

 private:
  HKEY h_ = nullptr;
};

struct KeyPath {
  HKEY root;
  const wchar_t* path;
};

// KEY_READ without a view flag: a 64-bit Hub sees the 64-bit view under the first key and the 32-bit
// entries through WOW6432Node explicitly.
KeyPath key_path(UninstallKey key) {
  switch (key) {
    case UninstallKey::Machine:
      return {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"};
    case UninstallKey::MachineWow64:
      return {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"};
    case UninstallKey::User:
      break;
  }
  return {HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"};
}

std::wstring to_wide(std::u16string_view s) {
  return std::wstring(s.begin(), s.end());
}

class RegistryUninstallEntries final : public UninstallSource {
 public:
  std::optional<std::vector<std::u16string>> subkeys(UninstallKey key) override {
    const KeyPath where = key_path(key);
    Key k;
    if (::RegOpenKeyExW(where.root, where.path, 0, KEY_READ, k.out()) != ERROR_SUCCESS) return std::nullopt;
    std::vector<std::u16string> names;
    for (DWORD index = 0; index < MAX_ENUMERATED; ++index) {
      wchar_t name[SUBKEY_NAME_UNITS];
      DWORD units = SUBKEY_NAME_UNITS;
      const LSTATUS rc = ::RegEnumKeyExW(k.get(), index, name, &units, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) continue;  // for example a name longer than the buffer: that index is skipped
      names.emplace_back(reinterpret_cast<const char16_t*>(name), units);
    }
    return names;
  }

  std::optional<RegValue> value(UninstallKey key, const std::u16string& subkey,
                                std::u16string_view name) override {
    if (subkey.find(u'\0') != std::u16string::npos || name.find(u'\0') != std::u16string_view::npos) {
      return std::nullopt;
    }
    const KeyPath where = key_path(key);
    const std::wstring path = std::wstring(where.path) + L"\\" + to_wide(subkey);
    Key k;
    if (::RegOpenKeyExW(where.root, path.c_str(), 0, KEY_READ, k.out()) != ERROR_SUCCESS) return std::nullopt;
    const std::wstring value_name = to_wide(name);
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS rc = ::RegQueryValueExW(k.get(), value_name.c_str(), nullptr, &type, nullptr, &size);
    // The value may grow between the two calls: ask again with the size the second answer gives.
    for (int attempt = 0; rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA; ++attempt) {
      if (size > MAX_VALUE_BYTES || attempt == 4) return std::nullopt;
      RegValue v;
      v.bytes.assign(size, '\0');
      DWORD got = size;
      rc = ::RegQueryValueExW(k.get(), value_name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(v.bytes.data()), &got);
      if (rc == ERROR_SUCCESS) {
        v.bytes.resize(got);
        v.type = type;
        return v;
      }
      size = got;
    }
    return std::nullopt;
  }
};

// One file's version information, as GetFileVersionInfoW copied it.
class Win32VersionInfo final : public VersionInfoBlock {
 public:
  explicit Win32VersionInfo(std::vector<unsigned char> data) : data_(std::move(data)) {}

  std::optional<std::string> query(std::string_view sub_block) const override {
    // Sub-block paths are ASCII: the key names of a version resource.
    std::wstring path(sub_block.begin(), sub_block.end());
    void* found = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data_.data(), path.c_str(), &found, &length) || found == nullptr)
      return std::nullopt;
    // String values are counted in characters, everything else in bytes.
    const bool is_string = sub_block.size() > 15 && _strnicmp(sub_block.data(), "\\StringFileInfo", 15) == 0;
    std::size_t bytes = is_string ? std::size_t{length} * 2 : std::size_t{length};
    const auto* at = static_cast<const unsigned char*>(found);
    const unsigned char* end = data_.data() + data_.size();
    if (at < data_.data() || at > end) return std::nullopt;
    bytes = std::min<std::size_t>(bytes, static_cast<std::size_t>(end - at));
    if (is_string) {
      // A string ends at its NUL (tools that counted the length in bytes would otherwise add what follows).
      for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        if (at[i] == 0 && at[i + 1] == 0) {
          bytes = i + 2;
          break;
        }
      }
    }
    return std::string(reinterpret_cast<const char*>(at), bytes);
  }

 private:
  std::vector<unsigned char> data_;
};

class Win32VersionResource final : public VersionResource {
 public:
  std::unique_ptr<VersionInfoBlock> load(const std::filesystem::path& file) override {
    // A path of MAX_PATH units or more only in its "\\?\" form, which the version calls then need.
    const std::filesystem::path path = file.native().size() < MAX_PATH ? file : platform::long_path(file);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return nullptr;
    std::vector<unsigned char> data(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return nullptr;
    return std::make_unique<Win32VersionInfo>(std::move(data));
  }
};

}  // namespace

UninstallSource& system_uninstall_source() {
  static RegistryUninstallEntries source;
  return source;
}

VersionResource& system_version_resource() {
  static Win32VersionResource resource;
  return resource;
}

}  // namespace hub
