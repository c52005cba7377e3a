#pragma once
// The Windows uninstall entries as raw registry data, and the portable reading of registry strings.
// The system source reads the registry on Windows; elsewhere none of the keys opens.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hub {

// The three uninstall keys, in the order they are searched:
//   HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall
//   HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall
//   HKEY_CURRENT_USER\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall
enum class UninstallKey { Machine, MachineWow64, User };
inline constexpr UninstallKey UNINSTALL_KEYS[] = {UninstallKey::Machine, UninstallKey::MachineWow64,
                                                  UninstallKey::User};

// Registry value types (winnt.h numbering).
inline constexpr std::uint32_t REG_TYPE_SZ = 1;
inline constexpr std::uint32_t REG_TYPE_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_TYPE_BINARY = 3;
inline constexpr std::uint32_t REG_TYPE_DWORD = 4;
inline constexpr std::uint32_t REG_TYPE_MULTI_SZ = 7;

// One registry value as stored: its type and its data bytes.
struct RegValue {
  std::uint32_t type = 0;
  std::string bytes;
};

class UninstallSource {
 public:
  virtual ~UninstallSource() = default;
  // The key's subkey names in enumeration order, as raw UTF-16 (possibly not valid UTF-16); indices whose
  // enumeration fails are left out. None when the key cannot be opened for reading.
  virtual std::optional<std::vector<std::u16string>> subkeys(UninstallKey key) = 0;
  // The value `name` of the subkey `subkey` of `key`. None when the subkey cannot be opened for reading or
  // the value is missing or cannot be read. Value names are matched as the registry matches them.
  virtual std::optional<RegValue> value(UninstallKey key, const std::u16string& subkey,
                                        std::u16string_view name) = 0;
};

// The machine's uninstall entries (on Linux: no key opens). Stateless; usable from any thread.
UninstallSource& system_uninstall_source();

// A registry string as UTF-8: REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ only (any other type: none).
// The bytes are UTF-16LE, decoded lossily (each unpaired surrogate becomes U+FFFD; a dangling odd byte is
// dropped); trailing NULs are cut; the inner NULs of a REG_MULTI_SZ become line feeds. %VAR% references of a
// REG_EXPAND_SZ stay as written.
std::optional<std::string> decode_reg_string(const RegValue& value);

// UTF-16 (lossy: unpaired surrogates become U+FFFD) to UTF-8.
std::string utf16_to_utf8_lossy(std::u16string_view units);
// Strict UTF-16 to UTF-8; none on an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);
// UTF-8 to UTF-16 (lossy for invalid UTF-8).
std::u16string utf8_to_utf16(std::string_view utf8);

}  // namespace hub
