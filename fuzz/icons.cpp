// The icon decoders on arbitrary bytes: normalize_icon (what the icon cache keeps) and the row-icon
// loader (what a card shows), through a private file. No crash, no leak, and:
//   - the row loader never gives more than a row icon (ICON_SIZE on a side), whatever the file;
//   - what the cache keeps is, by its header, no image or one within the row's budget, so the row
//     loader never has more to decode than that;
//   - kept bytes are the input unchanged or a PNG that the loader reads back;
//   - the cache refuses an input only when its header declares an image larger than a row icon.
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "icons/icon_cache.h"
#include "icons/image_decode.h"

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
  HUB_FUZZ_CHECK(image->width <= hub::ICON_SIZE && image->height <= hub::ICON_SIZE);
  HUB_FUZZ_CHECK(image->rgba->size() ==
                 static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4);
}

// The image size the bytes' header declares, whatever the limits; none when they are no image.
std::optional<hub::icon_decode::Pixels> declared(std::string_view bytes) {
  return hub::icon_decode::decode(bytes, hub::icon_decode::Layout::AsStored, INT_MAX,
                                  hub::icon_decode::ANY_SIZE);
}

bool within_row(const std::optional<hub::icon_decode::Pixels>& header) {
  return !header || (header->width <= hub::ICON_SIZE && header->height <= hub::ICON_SIZE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("hub-fuzz-icon-" + std::to_string(::getpid()) + ".png");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_image(load(file, bytes));

  const std::optional<std::string> kept = hub::normalize_icon(bytes);
  if (!kept) {
    HUB_FUZZ_CHECK(!within_row(declared(bytes)));
    return 0;
  }
  HUB_FUZZ_CHECK(within_row(declared(*kept)));
  if (*kept != bytes) {
    const auto image = load(file, *kept);
    HUB_FUZZ_CHECK(image.has_value());
    check_image(image);
  }
  return 0;
}
