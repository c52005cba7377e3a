// The file name a download URL gives, on arbitrary text: never empty, ".", "..", nor holding '/', '\',
// ':' or NUL, so that it always names one file inside the folder it is saved to; it is the URL's last
// segment cut at '?' or '#', or "download.bin". The name a file saved for the user gets is that name
// without its leading dots (never hidden), or "download.bin".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "installer/file_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const std::string name = hub::file_name_from_url(url);
  HUB_FUZZ_CHECK(!name.empty() && name != "." && name != "..");
  HUB_FUZZ_CHECK(name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos);
  HUB_FUZZ_CHECK(hub::is_plain_folder_name(name));
  if (name != "download.bin") {
    const auto slash = url.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
    HUB_FUZZ_CHECK(last.substr(0, name.size()) == name);
    HUB_FUZZ_CHECK(name.size() == last.size() || last[name.size()] == '?' || last[name.size()] == '#');
  }
  const std::string visible = hub::visible_file_name(url);
  HUB_FUZZ_CHECK(hub::is_plain_folder_name(visible) && visible.front() != '.');
  HUB_FUZZ_CHECK(visible == "download.bin" ||
                 (name.size() >= visible.size() && name.substr(name.size() - visible.size()) == visible));
  return 0;
}
