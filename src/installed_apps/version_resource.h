#pragma once
// Version resources of executables, queried piece by piece as the Windows version API hands them out
// (GetFileVersionInfoW and VerQueryValueW). The choice among the pieces is portable (exe_version).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hub {

// One file's loaded version-information block.
class VersionInfoBlock {
 public:
  virtual ~VersionInfoBlock() = default;
  // The raw bytes under a sub-block path such as "\\VarFileInfo\\Translation",
  // "\\StringFileInfo\\040904b0\\ProductVersion" (UTF-16LE characters) or "\\" (VS_FIXEDFILEINFO).
  // None when the block has no such piece.
  virtual std::optional<std::string> query(std::string_view sub_block) const = 0;
};

class VersionResource {
 public:
  virtual ~VersionResource() = default;
  // The file's version-information block; null when the file has none or it cannot be read.
  virtual std::unique_ptr<VersionInfoBlock> load(const std::filesystem::path& file) = 0;
};

// The system's version resources (elsewhere than Windows: read from the PE file itself). Stateless; usable
// from any thread.
VersionResource& system_version_resource();
// Version resources read from the PE file itself, by the same rules as the Windows version API (what
// system_version_resource() is elsewhere than Windows). Stateless; usable from any thread.
VersionResource& pe_version_resource();

}  // namespace hub
