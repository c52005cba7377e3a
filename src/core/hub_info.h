#pragma once
// Fixed facts about the Hub itself.

#include <string_view>

namespace hub {

// The Hub's release name: crash-report release, user-agent suffix, start line and the header's version line.
inline constexpr std::string_view HUB_RELEASE = "v4.1.2";
inline constexpr std::string_view HUB_PRODUCT_NAME = "Brindlecot Hub";
inline constexpr std::string_view HUB_COMPANY = "Brindlecot";
inline constexpr std::string_view HUB_FILE_VERSION = "4.1.2";
// Name of the Hub's folders under local application data and the temporary folder.
inline constexpr std::string_view HUB_FOLDER_NAME = "BrindlecotHub";

}  // namespace hub
