#pragma once
// What runs once at a time in the process: one install or download per application (a double click
// starts nothing twice) and one download per file it saves to (two plug-ins whose URLs end alike never
// write one file together). A claim is held while its task runs and let go when it is dropped, also
// when the task is destroyed at shut-down.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace hub {

class Claim {
 public:
  Claim(Claim&& other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }
  Claim& operator=(Claim&&) = delete;
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim();

  // The claim of this key; none while another holds it.
  static std::optional<Claim> take(std::string key);

 private:
  explicit Claim(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

// The application's install or download; none while another task holds it.
std::optional<Claim> claim_app(std::string_view id);
// The file a download saves to; none while another download holds it. Paths are compared as written,
// without regard to ASCII letter case, so that two spellings of one file on a case-insensitive file
// system meet.
std::optional<Claim> claim_file(const std::filesystem::path& target);

}  // namespace hub
