/*
 * Holds the built-in catalogue manifest as one string literal and exposes it as a string_view
 * whose length leaves out the literal's terminating null. The text is an XML declaration, a schema
 * comment that is part of the string, and a manifest element with seven app entries in document
 * order: five with one feed per platform, one with a download per platform, and one with a single
 * download for any platform. The static_assert ties the literal's length to BUILTIN_MANIFEST_SIZE,
 * so any edit that changes the byte count stops the build until the header constant is changed to
 * match.
 */
#include "manifest/builtin_manifest.h"

namespace hub {
namespace {

// One literal per line, each with its CRLF written out, so the text does not depend on how this
// file's own line ends are stored.
constexpr char TEXT[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!--\r\n"
    "  Brindlecot Hub catalogue manifest: the built-in fallback copy.\r\n"
    "\r\n"
    "  The Hub reads the live copy of this file from the maker's API host at start-up, and\r\n"
    "  every ten minutes; this copy ships inside the Hub and stands in whenever the live\r\n"
    "  one cannot be fetched or read.\r\n"
    "\r\n"
    "  Schema:\r\n"
    "    <app id=\"…\" name=\"…\">             one tile per app\r\n"
    "      <icon src=\"…\" type=\"image/png\"> icon image URL; the element may also hold\r\n"
    "                                      the PNG itself as base64 text\r\n"
    "      <feed platform=\"…\" url=\"…\"/>    release feed (appcast), one per platform.\r\n"
    "    </app>\r\n"
    "\r\n"
    "  Install-detection names (Windows display name, macOS bundle name) are\r\n"
    "  mapped by app id inside the Hub and are not written in this file.\r\n"
    "\r\n"
    "  Tiles follow document order; an app with no feed for the running system\r\n"
    "  shows as Unavailable.\r\n"
    "-->\r\n"
    "<manifest version=\"1\">\r\n"
    "  <app id=\"trestle\" name=\"Brindlecot Trestle\">\r\n"
    "    <icon src=\"https://www.brindlecot.example/images/apps/trestle.png\" type=\"image/png\"/>\r\n"
    "    <feed platform=\"macos\" url=\"https://api.brindlecot.example/appcast/trestle-macos.xml\"/>\r\n"
    "    <feed platform=\"windows\" url=\"https://api.brindlecot.example/appcast/trestle-windows.xml\"/>\r\n"
    "  </app>\r\n"
    "\r\n"
    "  <app id=\"anvil\" name=\"Brindlecot Anvil\">\r\n"
    "    <icon src=\"https://www.brindlecot.example/images/apps/anvil.png\" type=\"image/png\"/>\r\n"
    "    <feed platform=\"macos\" url=\"https://api.brindlecot.example/appcast/anvil-macos.xml\"/>\r\n"
    "    <feed platform=\"windows\" url=\"https://api.brindlecot.example/appcast/anvil-windows.xml\"/>\r\n"
    "  </app>\r\n"
    "\r\n"
    "  <app id=\"prism-plus\" name=\"Brindlecot Prism Plus\">\r\n"
    "    <icon src=\"https://www.brindlecot.example/images/apps/prism-plus.png\" type=\"image/png\"/>\r\n"
    "    <feed platform=\"macos\" url=\"https://api.brindlecot.example/appcast/prism-plus-macos.xml\"/>\r\n"
    "    <feed platform=\"windows\" url=\"https://api.brindlecot.example/appcast/prism-plus-windows.xml\"/>\r\n"
    "  </app>\r\n"
    "\r\n"
    "  <app id=\"prism-mini\" name=\"Brindlecot Prism Mini\">\r\n"
    "    <icon src=\"https://www.brindlecot.example/images/apps/prism-mini.png\" type=\"image/png\"/>\r\n"
    "    <feed platform=\"macos\" url=\"https://api.brindlecot.example/appcast/prism-mini-macos.xml\"/>\r\n"
    "    <feed platform=\"windows\" url=\"https://api.brindlecot.example/appcast/prism-mini-windows.xml\"/>\r\n"
    "  </app>\r\n"
    "\r\n"
    "  <app id=\"lattice\" name=\"Brindlecot Lattice\">\r\n"
    "    <icon src=\"https://www.brindlecot.example/images/apps/lattice.png\" type=\"image/png\"/>\r\n"
    "    <feed platform=\"macos\" url=\"https://api.brindlecot.example/appcast/lattice-macos.xml\"/>\r\n"
    "    <feed platform=\"windows\" url=\"https://api.brindlecot.example/appcast/lattice-windows.xml\"/>\r\n"
    "  </app>\r\n"
    "\r\n"
    "  <!--\r\n"
    "    Plug-ins: plain zips without a self-updater. Each download URL is fixed and always\r\n"
    "    points at the newest build of that plug-in.\r\n"
    "  -->\r\n"
    "  <app id=\"kvt-td\" name=\"KVT for TouchDesigner\" homepage=\"https://code.brindlecot.example/kvt-td\">\r\n"
    "    <icon src=\"https://www.brindlecot.example/images/apps/kvt-td.png\" type=\"image/png\"/>\r\n"
    "    <download platform=\"macos\" url=\"https://download.brindlecot.example/plugins/kvt-td-macos-latest.zip\"/>\r\n"
    "    <download platform=\"windows\" url=\"https://download.brindlecot.example/plugins/kvt-td-windows-latest.zip\"/>\r\n"
    "  </app>\r\n"
    "\r\n"
    "  <app id=\"kvt-ue\" name=\"KVT for Unreal\" homepage=\"https://code.brindlecot.example/kvt-ue\">\r\n"
    "    <icon src=\"https://www.brindlecot.example/images/apps/kvt-ue.png\" type=\"image/png\"/>\r\n"
    "    <download platform=\"any\" url=\"https://download.brindlecot.example/plugins/kvt-ue-latest.zip\"/>\r\n"
    "  </app>\r\n"
    "</manifest>\r\n";

// sizeof counts the terminating null, hence the minus one. Each line's CRLF counts as two bytes,
// so turning the line ends into bare LF would shrink the text by one byte per line and fail here.
static_assert(sizeof(TEXT) - 1 == BUILTIN_MANIFEST_SIZE, "the built-in manifest changed size");

}  // namespace

// constinit makes the view constant-initialised, so static initialisers in other files can read it
// before any dynamic initialisation runs; the explicit length keeps the terminating null out of
// the view.
constinit const std::string_view BUILTIN_MANIFEST(TEXT, sizeof(TEXT) - 1);

}  // namespace hub
