#pragma once
// ReleaseInfo: the latest published release of one application, from its feed's first item.

#include <optional>
#include <string>

namespace hub {

struct ReleaseInfo {
  std::string version;                      // the item's version, else the enclosure's
  std::string url;                          // the installer download
  std::optional<std::string> ed_signature;  // base64 Ed25519 signature of the installer file
  std::optional<std::string> installer_arguments;
  std::optional<std::string> enclosure_type;
  std::optional<std::string> release_notes_link;

  bool operator==(const ReleaseInfo&) const = default;
};

// A field-by-field deep copy (absent stays absent, empty stays empty).
inline ReleaseInfo clone_release_info(const ReleaseInfo& info) {
  return info;
}

}  // namespace hub
