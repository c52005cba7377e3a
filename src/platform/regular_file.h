#pragma once
// Reading a small file whole, for files that the Hub trusts to be ordinary ones (its own state and
// cache files) but that someone may have replaced with anything else.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace hub::platform {

// The whole content of the file at path (links followed) when it is a regular file of at most
// max_bytes. Never blocks on what is not a regular file: a FIFO, a device, a socket or a folder gives
// none at once, without being read. None also when it cannot be opened or read, or when it holds more
// than max_bytes (it is not read further than that).
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace hub::platform
