#pragma once
// The icon cache: every application's icon as a file in the Hub's icons folder.
//
// An icon comes from the manifest (inline base64 data, else a URL) or from the icons built into the
// Hub. Files are written once and trusted from then on: a file that exists is used unchanged, so the
// network is used only for icons that have no file yet. Nothing here is logged.
//
// File names in the icons folder:
//   "{id}-{key}.png"    fetch_icon; key = icon_cache_key(inline data or URL)
//   "{id}.bundled.png"  builtin_icon_path
// The ".png" name does not promise PNG content: small images, and bytes that are no image at all, are
// kept byte for byte. Every image in the folder is at most ICON_SIZE on a side: what the cache cannot
// shrink to that it does not keep.
// A name too long for the file system keeps its suffix (with the key) and loses the end of its id part.
// Only PNG and JPEG are decoded; every other format counts as undecodable.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.h"
#include "manifest/app_entry.h"
#include "ui_port/ui_port.h"

namespace hub {

// Icons larger than this on a side are shrunk to fit into a square of this size.
inline constexpr int ICON_SIZE = 128;
// Images declaring a side longer than this are not decoded (the cache refuses them).
inline constexpr int ICON_MAX_DECODE_SIDE = 8192;
// Images whose decoded samples would take more bytes than this are not decoded either; the size is
// worked out from the image's header, before any pixel is decoded.
inline constexpr std::size_t ICON_MAX_DECODED_BYTES = 64u * 1024u * 1024u;
// Most bytes of one icon: a download, the decoded inline data, a cache file loaded for a row.
inline constexpr std::size_t ICON_MAX_BYTES = 8u * 1024u * 1024u;
// Most bytes a row icon is decoded to: ICON_SIZE x ICON_SIZE in 8-bit RGBA.
inline constexpr std::size_t ROW_ICON_MAX_BYTES = std::size_t{ICON_SIZE} * ICON_SIZE * 4;

// Limits of one icon source.
struct IconFetchLimits {
  std::chrono::milliseconds timeout{15000};  // the whole exchange, connection to last body byte
  std::size_t max_bytes = ICON_MAX_BYTES;    // a downloaded body and decoded inline data alike
};

// The process in the name of one of the cache's temporary files, which are written beside the icon
// files as "." PID "-" N ".tmp" (N counts the process's files); none for any other name.
std::optional<std::uint32_t> icon_temporary_process(std::string_view file_name);

// The icons folder (local application data, "BrindlecotHub", "icons"), created with its parents.
// None when the folder cannot be found or made.
std::optional<std::filesystem::path> icon_cache_dir();

// SipHash-1-3 with a zero key over the UTF-8 bytes of text followed by one 0xFF byte, as 16 lower-case
// hexadecimal digits.
std::string icon_cache_key(std::string_view text);

// The icon file of an application: from its inline data, else from its URL, else the built-in icon. A
// source whose bytes normalize_icon refuses is passed over like one that fails. None only when the
// icons folder is unusable (or the built-in file cannot be written).
asio::awaitable<std::optional<std::filesystem::path>> fetch_icon(const http::Client& client,
                                                                 const AppEntry& entry,
                                                                 IconFetchLimits limits = {});

// What the cache keeps of an icon's bytes. An image larger than ICON_SIZE on a side, shrunk by area
// averaging to fit into ICON_SIZE x ICON_SIZE keeping its aspect ratio and its pixel layout (grey,
// grey + alpha, RGB, RGBA; 8 or 16 bits), as PNG; a smaller image, or bytes that are no image (not a
// PNG or JPEG whose header can be read), unchanged. None for an image larger than ICON_SIZE that
// cannot be shrunk: past the decode limits, broken after its header, or failing to encode.
std::optional<std::string> normalize_icon(std::string_view bytes);

// The built-in icon file "{id}.bundled.png", written when it is missing. Blocking.
std::optional<std::filesystem::path> builtin_icon_path(std::string_view id);
// builtin_icon_path of each id, in order. The missing files are written together and put on the disk
// with one flush where the system allows, so that a list of many new applications does not wait for
// the disk once per file. Blocking.
std::vector<std::optional<std::filesystem::path>> builtin_icon_paths(std::span<const std::string_view> ids);

// Loads an icon file (PNG or JPEG) for a row, as 8-bit RGBA of at most ICON_SIZE x ICON_SIZE
// (ROW_ICON_MAX_BYTES). None when the file is not a regular file (it is then not opened for reading
// at all), cannot be read, is larger than ICON_MAX_BYTES, declares a side longer than ICON_SIZE (seen
// from its header, before any pixel is decoded), or cannot be decoded. Files with the same bytes give
// the same image (one decoded copy, its pixels shared) while that image is in use. Thread-safe.
std::optional<Image> load_icon_image(const std::filesystem::path& path);

}  // namespace hub
