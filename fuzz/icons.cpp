// The icon decoders on arbitrary bytes: normalize_icon (what the icon cache stores) and the row-icon
// loader (what a card shows), through a private file. No crash, no leak; normalize_icon returns either
// the bytes unchanged or a PNG the loader reads back at 128 px at most; a loaded image has as many
// pixels as its sides say.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "check.h"
#include "icons/icon_cache.h"

namespace {

std::optional<hub::Image> load(const std::filesystem::path& file, std::string_view bytes) {
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return hub::load_icon_image(file);
}

void check_image(const std::optional<hub::Image>& image) {
  if (!image) return;
  HUB_FUZZ_CHECK(image->width > 0 && image->height > 0 && image->rgba);
  HUB_FUZZ_CHECK(image->rgba->size() ==
                 static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("hub-fuzz-icon-" + std::to_string(::getpid()) + ".png");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_image(load(file, bytes));
  const std::string normalized = hub::normalize_icon(bytes);
  if (normalized != bytes) {
    const auto image = load(file, normalized);
    HUB_FUZZ_CHECK(image.has_value());
    check_image(image);
    HUB_FUZZ_CHECK(image->width <= 128 && image->height <= 128);
  }
  return 0;
}
