#pragma once
// Release notes: an HTML page reduced to plain NotesBlock records for the overlay, and the UI-thread
// update that sets the overlay's four UiBridge properties.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.h"
#include "ui_port/ui_port.h"

namespace hub {

inline constexpr std::chrono::milliseconds RELEASE_NOTES_TIMEOUT{20000};
inline constexpr std::string_view NOTES_FALLBACK_TEXT = "Could not load release notes.";
inline constexpr std::string_view NO_RELEASE_NOTES_TEXT = "No release notes available.";

// The converter: headings, body paragraphs and list items as plain text. Accepts any text.
std::vector<NotesBlock> html_to_notes(std::string_view html);

// Ends the current block: the collected text, white space collapsed, becomes a block of the given kind
// when it is not empty. The collected text is cleared either way.
void push_notes_block(std::vector<NotesBlock>& blocks, std::string& collected, std::int32_t kind);

// UI thread: sets release_notes_open, release_notes_loading, release_notes_title and a new
// release_notes model, in this order.
void apply_release_notes(UiPort& ui, bool open, bool loading, std::string title,
                         std::vector<NotesBlock> blocks);
// Posts apply_release_notes through the weak window handle.
void post_release_notes(const WeakWindow& window, bool open, bool loading, std::string title,
                        std::vector<NotesBlock> blocks);

// Which overlay request is current. Every opening and closing of the overlay starts a new request
// (UI thread); a load delivers its blocks only while its request is still the current one, so a late
// load neither reopens a closed overlay nor overwrites another application's notes.
std::uint64_t begin_notes_request() noexcept;
std::uint64_t current_notes_request() noexcept;

// Fetches the page (20 s for the whole exchange), converts it and posts the blocks for request
// `request` (or the single fallback block when the load fails or yields no text).
asio::awaitable<void> load_release_notes(http::Client client, WeakWindow window, std::string link,
                                         std::string title, std::uint64_t request);

}  // namespace hub
