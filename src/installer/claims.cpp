/*
 * One process-wide set of held keys, guarded by a single mutex, backs every Claim: taking a claim
 * inserts its key, and destroying the claim erases the key again.
 */
#include "installer/claims.h"

#include <mutex>
#include <set>
#include <utility>

#include "platform/environment.h"

namespace hub {

namespace {

std::mutex& claims_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<std::string>& held() {
  static std::set<std::string> keys;
  return keys;
}

}  // namespace

std::optional<Claim> Claim::take(std::string key) {
  std::lock_guard lock(claims_mutex());
  // A key that is already in the set gives no claim, so an equal key stays refused until its
  // holder is destroyed.
  if (!held().insert(key).second) return std::nullopt;
  return Claim(std::move(key));
}

Claim::~Claim() {
  // The move constructor clears the source's key, so only the last owner erases the key.
  if (key_.empty()) return;
  std::lock_guard lock(claims_mutex());
  held().erase(key_);
}

std::optional<Claim> claim_app(std::string_view id) {
  return Claim::take("app:" + std::string(id));
}

std::optional<Claim> claim_file(const std::filesystem::path& target) {
  std::string key = "file:" + platform::path_utf8(target);
  // Only ASCII A-Z are folded, so "C:\Temp\A.zip" and "c:\temp\a.zip" make one key.
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Claim::take(std::move(key));
}

}  // namespace hub
