#pragma once
// The six icons compiled into the Hub (PNG files, 128 x 128, 8-bit RGBA), made from assets/icons/.

#include <span>
#include <string_view>

namespace hub {

namespace builtin_icons_data {
extern const std::span<const unsigned char> icon_anvil;
extern const std::span<const unsigned char> icon_trestle;
extern const std::span<const unsigned char> icon_lattice;
extern const std::span<const unsigned char> icon_prism_plus;
extern const std::span<const unsigned char> icon_prism_mini;
extern const std::span<const unsigned char> icon_default;
}  // namespace builtin_icons_data

// The built-in PNG for an application id (exact match); the default icon for every other id.
std::span<const unsigned char> builtin_icon_png(std::string_view id) noexcept;

}  // namespace hub
