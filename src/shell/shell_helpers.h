#pragma once
// Small stateless helpers shared across the Hub: the one-line form of an error text, and showing or
// opening files, programs and links through the desktop.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace hub {

// The longest short error text, in characters (Unicode scalar values), before the ellipsis.
inline constexpr std::size_t SHORT_ERROR_CHARS = 120;

// The first non-blank line of the text, its whitespace runs collapsed to single spaces, cut to 120
// characters with "…" appended when longer. Empty when the text holds no visible line.
std::string short_error_text(std::string_view text);

// Shows the file selected in the file manager. Does not wait for it; failures are dropped.
void reveal_in_explorer(const std::filesystem::path& path);

// Opens a program with the system (blocks until the launch has finished; run it on a thread of its own).
// A failure is logged at ERROR: "failed to launch {path}: {reason}".
void open_program(std::filesystem::path path);

// Opens a web address with the default browser (blocks until the launch has finished; run it on a thread
// of its own). Only absolute http and https URLs are opened; anything else, and any failure, is dropped.
void open_link(std::string url);

// True for an absolute http:// or https:// URL with a host and without blanks or control characters.
bool is_web_url(std::string_view url) noexcept;

}  // namespace hub
