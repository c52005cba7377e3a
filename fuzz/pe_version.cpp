// The version-resource reader on an arbitrary file: the bytes are written to a private file, whose
// version is then read the way installed-application detection reads it. No crash, and a version it
// finds is UTF-8 text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include "check.h"

#include "installed_apps/installed.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("hub-fuzz-pe-" + std::to_string(::getpid()) + ".exe");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto version = hub::exe_version(file);
  if (version) HUB_FUZZ_CHECK(hub::text::is_valid_utf8(*version));
  return 0;
}
