#pragma once
// Constant tables of the catalogue manifest reader: platform words, install-detection names and
// built-in descriptions, keyed by app id (exact, case-sensitive).

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "manifest/products.h"

namespace hub {

// A feed's or download's `platform` value is compared with these words as a whole, ASCII
// case-insensitively and without trimming.
inline constexpr std::array<std::string_view, 4> MACOS_PLATFORM_WORDS{"osx", "mac", "darwin", "macos"};
inline constexpr std::array<std::string_view, 3> WINDOWS_PLATFORM_WORDS{"win", "win64", "windows"};
// Downloads only: a feed has no slot for these.
inline constexpr std::array<std::string_view, 4> ANY_PLATFORM_WORDS{"universal", "cross", "all", "any"};

struct InstallNames {
  std::string_view app_id;
  std::string_view windows_display_name;  // what installed-application detection looks for
  std::string_view macos_bundle_name;     // always the display name followed by ".app"
};

inline constexpr std::array<InstallNames, 7> INSTALL_NAMES_BY_APP_ID{{
    {products::ID_ANVIL, products::NAME_ANVIL, "Brindlecot Anvil.app"},
    {products::ID_TRESTLE, products::NAME_TRESTLE, "Brindlecot Trestle.app"},
    {products::ID_LATTICE, products::NAME_LATTICE, "Brindlecot Lattice.app"},
    {products::ID_PRISM_PLUS, products::NAME_PRISM_PLUS, "Brindlecot Prism Plus.app"},
    {products::ID_PRISM_PLUS_ALT, products::NAME_PRISM_PLUS, "Brindlecot Prism Plus.app"},
    {products::ID_PRISM_MINI, products::NAME_PRISM_MINI, "Brindlecot Prism Mini.app"},
    {products::ID_PRISM_MINI_ALT, products::NAME_PRISM_MINI, "Brindlecot Prism Mini.app"},
}};

// The maker's one-sentence product copy, used when the manifest gives no description.
inline constexpr std::string_view DESCRIPTION_ANVIL =
    "Brindlecot Anvil is a real-time compositing workstation for keying, layering and grading live broadcast "
    "graphics.";
inline constexpr std::string_view DESCRIPTION_TRESTLE =
    "Brindlecot Trestle plans multi-camera shoots, keeping crews, locations and call sheets together on one "
    "shared timeline.";
inline constexpr std::string_view DESCRIPTION_LATTICE =
    "Brindlecot Lattice maps projection surfaces and blends several projectors into one seamless, "
    "colour-matched image.";
inline constexpr std::string_view DESCRIPTION_PRISM_PLUS =
    "Brindlecot Prism Plus is the full colour-grading suite, with node-based correction, live scopes and a "
    "shared look library.";
inline constexpr std::string_view DESCRIPTION_PRISM_MINI =
    "Brindlecot Prism Mini brings the core Prism grading tools to a laptop, for quick looks and previews on "
    "location.";
inline constexpr std::string_view DESCRIPTION_BEACON =
    "Brindlecot Beacon watches stage networks and devices and alerts the crew the moment a signal or a node "
    "goes quiet.";
inline constexpr std::string_view DESCRIPTION_KVT_TD =
    "KVT for TouchDesigner adds operators that receive a live KVT stream and turn its tracking data into "
    "CHOP "
    "channels and tables.";
inline constexpr std::string_view DESCRIPTION_KVT_UE =
    "KVT for Unreal is a plug-in that speaks the KVT protocol, bringing live tracking data straight into "
    "Unreal Engine scenes.";

struct DefaultDescription {
  std::string_view app_id;
  std::string_view text;
};

inline constexpr std::array<DefaultDescription, 10> DEFAULT_DESCRIPTIONS_BY_APP_ID{{
    {products::ID_ANVIL, DESCRIPTION_ANVIL},
    {products::ID_TRESTLE, DESCRIPTION_TRESTLE},
    {products::ID_LATTICE, DESCRIPTION_LATTICE},
    {products::ID_PRISM_PLUS, DESCRIPTION_PRISM_PLUS},
    {products::ID_PRISM_PLUS_ALT, DESCRIPTION_PRISM_PLUS},
    {products::ID_PRISM_MINI, DESCRIPTION_PRISM_MINI},
    {products::ID_PRISM_MINI_ALT, DESCRIPTION_PRISM_MINI},
    {products::ID_BEACON, DESCRIPTION_BEACON},
    {products::ID_KVT_TD, DESCRIPTION_KVT_TD},
    {products::ID_KVT_UE, DESCRIPTION_KVT_UE},
}};

// True when `value` equals one of `words` (lower-case words of at most 16 bytes), only A-Z folded to
// a-z.
bool matches_platform(std::span<const std::string_view> words, std::string_view value) noexcept;
// The three tables above at once: a bit for each table that `value` matches.
enum PlatformBit : unsigned { PLATFORM_MACOS = 1, PLATFORM_WINDOWS = 2, PLATFORM_ANY = 4 };
unsigned platform_bits(std::string_view value) noexcept;
// The install names of an id, or nullptr.
const InstallNames* find_install_names(std::string_view app_id) noexcept;
// The built-in description of an id.
std::optional<std::string_view> find_default_description(std::string_view app_id) noexcept;

}  // namespace hub
