/*
 * Picks the PNG bytes compiled into the Hub for an application id by exact comparison with the
 * product ids, falling back to the default icon for any other id.
 */
#include "icons/builtin_icons.h"

#include "manifest/products.h"

namespace hub {

std::span<const unsigned char> builtin_icon_png(std::string_view id) noexcept {
  namespace p = products;
  namespace d = builtin_icons_data;
  if (id == p::ID_ANVIL) return d::icon_anvil;
  if (id == p::ID_TRESTLE) return d::icon_trestle;
  if (id == p::ID_LATTICE) return d::icon_lattice;
  // Each of these two products answers to two ids, and both ids give the same icon.
  if (id == p::ID_PRISM_PLUS || id == p::ID_PRISM_PLUS_ALT) return d::icon_prism_plus;
  if (id == p::ID_PRISM_MINI || id == p::ID_PRISM_MINI_ALT) return d::icon_prism_mini;
  return d::icon_default;
}

}  // namespace hub
