#pragma once
// The maker's products and hosts, chosen once and shared by the manifest tables, the built-in icons and
// the log-folder table.

#include <string_view>

namespace hub::products {

// The maker's hosts.
inline constexpr std::string_view WEB_HOST = "www.brindlecot.example";
inline constexpr std::string_view API_HOST = "api.brindlecot.example";
inline constexpr std::string_view DOWNLOAD_HOST = "download.brindlecot.example";

// Application ids. Prism Plus and Prism Mini are each known under two ids.
inline constexpr std::string_view ID_ANVIL = "anvil";
inline constexpr std::string_view ID_TRESTLE = "trestle";
inline constexpr std::string_view ID_LATTICE = "lattice";
inline constexpr std::string_view ID_PRISM_PLUS = "prism-plus";
inline constexpr std::string_view ID_PRISM_PLUS_ALT = "prismplus";
inline constexpr std::string_view ID_PRISM_MINI = "prism-mini";
inline constexpr std::string_view ID_PRISM_MINI_ALT = "prismmini";
// A product that the built-in manifest does not list, but that a remote manifest may.
inline constexpr std::string_view ID_BEACON = "beacon";
// Plug-ins.
inline constexpr std::string_view ID_KVT_TD = "kvt-td";
inline constexpr std::string_view ID_KVT_UE = "kvt-ue";

// Fixed product names (Windows display names; the macOS bundle name adds ".app").
inline constexpr std::string_view NAME_ANVIL = "Brindlecot Anvil";
inline constexpr std::string_view NAME_TRESTLE = "Brindlecot Trestle";
inline constexpr std::string_view NAME_LATTICE = "Brindlecot Lattice";
inline constexpr std::string_view NAME_PRISM_PLUS = "Brindlecot Prism Plus";
inline constexpr std::string_view NAME_PRISM_MINI = "Brindlecot Prism Mini";
inline constexpr std::string_view NAME_BEACON = "Brindlecot Beacon";

}  // namespace hub::products
