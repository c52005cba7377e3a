/*
 * Turns an HTML page into NotesBlock records in one pass: plain bytes and resolved entities build
 * up in collected, and block-level tags flush it as a block of the current kind, then switch the
 * kind. A process-wide request counter guards delivery: load_release_notes fetches and converts,
 * then posts to the UI thread, where the blocks are applied only if no newer request has begun.
 */
#include "notes/release_notes.h"

#include <atomic>
#include <charconv>

#include "text/unicode.h"

namespace hub {

namespace {

// Starts at 0, so the first begin_notes_request returns 1.
std::atomic<std::uint64_t> g_notes_request{0};

bool is_ascii_alnum(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Acts on the content of one tag (between "<" and ">").
void handle_tag(std::string_view content, std::vector<NotesBlock>& blocks, std::string& collected,
                std::int32_t& kind) {
  const std::string t = text::ascii_lower(text::trim_ws(content));
  const bool closing = !t.empty() && t[0] == '/';
  std::size_t i = 0;
  while (i < t.size() && t[i] == '/') ++i;
  std::size_t j = i;
  while (j < t.size() && is_ascii_alnum(t[j])) ++j;
  // The name is the alphanumeric run after any slashes, so attributes are ignored: "< H2 class=x>"
  // gives "h2", and "</LI>" gives a closing "li".
  const std::string_view name = std::string_view(t).substr(i, j - i);
  // Only h1 to h6 count as headings. The text so far is flushed under the old kind first, so
  // "</h2>" emits the heading and returns to Body. Tags not named here, such as b or a, leave the
  // text flowing on.
  if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
    push_notes_block(blocks, collected, kind);
    kind = closing ? NotesBlock::Body : NotesBlock::Heading;
  } else if (name == "li") {
    push_notes_block(blocks, collected, kind);
    kind = closing ? NotesBlock::Body : NotesBlock::ListItem;
  } else if (name == "p" || name == "div" || name == "ul" || name == "ol" || name == "tr") {
    push_notes_block(blocks, collected, kind);
    kind = NotesBlock::Body;
  } else if (name == "br") {
    // br ends the block but keeps the kind, so "<h1>a<br>b</h1>" gives two Heading blocks.
    push_notes_block(blocks, collected, kind);
  }
}

// The text an entity name (between "&" and ";") stands for.
std::string resolve_entity(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "quot") return "\"";
  if (name == "apos" || name == "#39") return "'";
  if (name == "nbsp") return " ";
  if (name == "mdash" || name == "#8212") return "\xE2\x80\x94";
  if (name == "ndash" || name == "#8211") return "\xE2\x80\x93";
  if (name == "hellip" || name == "#8230") return "\xE2\x80\xA6";
  // Decimal references only, with an optional '+': "#65" gives "A", while "#x41" has a non-digit
  // and stays literal. Values above 0x10FFFF, surrogates and from_chars overflow also stay
  // literal.
  if (name.size() > 1 && name[0] == '#') {
    std::string_view digits = name.substr(1);
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    bool all_digits = !digits.empty();
    for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
    if (all_digits) {
      std::uint64_t v = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (ec == std::errc() && p == digits.data() + digits.size() && v <= 0x10FFFF &&
          !(v >= 0xD800 && v <= 0xDFFF)) {
        std::string out;
        text::append_utf8(out, static_cast<char32_t>(v));
        return out;
      }
    }
  }
  std::string out = "&";
  out.append(name);
  out.push_back(';');
  return out;
}

}  // namespace

void push_notes_block(std::vector<NotesBlock>& blocks, std::string& collected, std::int32_t kind) {
  std::string t = text::collapse_ws(collected);
  if (!t.empty()) blocks.push_back(NotesBlock{kind, std::move(t)});
  collected.clear();
}

std::vector<NotesBlock> html_to_notes(std::string_view s) {
  std::vector<NotesBlock> blocks;
  std::string collected;
  std::int32_t kind = NotesBlock::Body;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '<') {
      // Without a closing '>', the rest of the input becomes tag content, so nothing after it is
      // collected.
      const std::size_t end = s.find('>', i + 1);
      const std::string_view content =
          end == std::string_view::npos ? s.substr(i + 1) : s.substr(i + 1, end - i - 1);
      handle_tag(content, blocks, collected, kind);
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else if (c == '&') {
      std::size_t j = i + 1;
      std::string name;
      bool terminated = false;
      // The name stops at 8 bytes, white space or the end. For example, "&verylongname;" writes
      // "&verylong" and goes on at "name;" as plain text. A multi-byte character is appended
      // whole, so a name may pass 8 bytes.
      while (j < s.size()) {
        if (s[j] == ';') {
          terminated = true;
          ++j;
          break;
        }
        std::size_t k = j;
        auto cp = text::decode_one(s, k);
        if (cp && text::is_white_space(*cp)) break;
        if (name.size() >= 8) break;
        name.append(s.substr(j, k - j));
        j = k;
      }
      if (terminated) {
        collected += resolve_entity(name);
      } else {
        collected.push_back('&');
        collected += name;
      }
      i = j;
    } else {
      collected.push_back(c);
      ++i;
    }
  }
  push_notes_block(blocks, collected, kind);
  return blocks;
}

void apply_release_notes(UiPort& ui, bool open, bool loading, std::string title,
                         std::vector<NotesBlock> blocks) {
  ui.set(UiFlag::ReleaseNotesOpen, open);
  ui.set(UiFlag::ReleaseNotesLoading, loading);
  ui.set(UiText::ReleaseNotesTitle, std::move(title));
  ui.set_release_notes(std::move(blocks));
}

void post_release_notes(const WeakWindow& window, bool open, bool loading, std::string title,
                        std::vector<NotesBlock> blocks) {
  window.post([open, loading, title = std::move(title), blocks = std::move(blocks)](UiPort& ui) mutable {
    apply_release_notes(ui, open, loading, std::move(title), std::move(blocks));
  });
}

std::uint64_t begin_notes_request() noexcept {
  return ++g_notes_request;
}
std::uint64_t current_notes_request() noexcept {
  return g_notes_request.load();
}

asio::awaitable<void> load_release_notes(http::Client client, WeakWindow window, std::string link,
                                         std::string title, std::uint64_t request) {
  std::vector<NotesBlock> blocks;
  try {
    auto body = co_await client.get_text(link, RELEASE_NOTES_TIMEOUT);
    if (body.ok()) blocks = html_to_notes(body.value());
  } catch (...) {
    blocks.clear();
  }
  // Also used when the page loads but converts to no text.
  if (blocks.empty()) blocks.push_back(NotesBlock{NotesBlock::Body, std::string(NOTES_FALLBACK_TEXT)});
  // The request is compared on the UI thread when the post runs, not when the load ends.
  window.post([request, title = std::move(title), blocks = std::move(blocks)](UiPort& ui) mutable {
    // A newer request (another application's notes, or the overlay closed) owns the overlay now.
    if (current_notes_request() != request) return;
    apply_release_notes(ui, true, false, std::move(title), std::move(blocks));
  });
}

}  // namespace hub
