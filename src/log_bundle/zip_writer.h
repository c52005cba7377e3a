#pragma once
// Zipping a folder tree (libarchive, in process).

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace hub::log_bundle {

// Writes `folder` into the zip `archive` as one top folder of the same name holding its files and
// folders (deflated, UTF-8 names, Zip64 records where sizes or offsets pass 4 GiB). The zip is written
// under a new hidden name beside `archive` ("." + the archive's name + "." + ZIP_TEMPORARY_DIGITS
// lower-case hexadecimal digits + ZIP_TEMPORARY_SUFFIX) and renamed to `archive` only once it is
// complete, replacing a file of that name; on failure the partial file is removed and the reason is
// returned.
inline constexpr std::size_t ZIP_TEMPORARY_DIGITS = 8;
inline constexpr std::string_view ZIP_TEMPORARY_SUFFIX = ".tmp";
Result<void> zip_folder(const std::filesystem::path& folder, const std::filesystem::path& archive);

}  // namespace hub::log_bundle
