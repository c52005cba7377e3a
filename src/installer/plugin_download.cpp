#include "installer/plugin_download.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "catalogue/app_catalogue.h"
#include "catalogue/app_tiles.h"
#include "installer/claims.h"
#include "installer/file_names.h"
#include "installer/folders.h"
#include "logging/log.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/listing.h"
#include "platform/platform.h"
#include "shell/shell_helpers.h"

// g++ 12 pairs the coroutine frame's class-specific operator delete with the global operator new that
// Asio's frame allocator calls inside it, once both are inlined into a large coroutine, and warns about
// a mismatch that is not there (the pair is Asio's own). Fixed in later compilers.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace hub {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t TEMPORARY_DIGITS = 16;
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";
constexpr int NEW_NAME_ATTEMPTS = 16;

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A new temporary file in the folder, made exclusively under a random name: its path and the file.
Result<std::pair<fs::path, platform::OutputFile>> create_temporary(const fs::path& folder) {
  std::random_device rd;
  std::string last;
  for (int attempt = 0; attempt < NEW_NAME_ATTEMPTS; ++attempt) {
    const std::uint64_t random = (std::uint64_t{rd()} << 32) ^ rd();
    const std::string name = fmt::format(".{}{:016x}{}", DOWNLOAD_TEMPORARY_PREFIX, random, TEMPORARY_SUFFIX);
    const fs::path path = folder / platform::path_from_utf8(name);
    auto file = platform::OutputFile::create_new(path, platform::FileAccess::UserDefault);
    if (file) return std::pair{path, std::move(file.value())};
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return Error{file.error()};
    last = file.error();  // the name is taken: another one
  }
  return Error{last};
}

// The file manager opens on a short thread of its own, so the task never waits for it.
void reveal_on_own_thread(fs::path file) {
  try {
    std::thread([](fs::path p) { reveal_in_explorer(p); }, std::move(file)).detach();
  } catch (const std::system_error& e) {
    log::fatal(std::string("a thread could not be started: ") + e.what());
  }
}

}  // namespace

Result<fs::path> downloads_path(std::string_view url) {
  const fs::path name = platform::path_from_utf8(visible_file_name(url));
  if (std::optional<fs::path> folder = platform::downloads_dir()) return *folder / name;
  // The fallback is the Hub's own private temporary folder, where nobody else can plant a file or a
  // link under the saved name.
  Result<fs::path> temp = hub_temp_dir();
  if (!temp) return Error{temp.error()};
  return temp.value() / name;
}

bool is_download_temporary(std::string_view name) {
  const std::size_t head = 1 + DOWNLOAD_TEMPORARY_PREFIX.size();
  if (name.size() != head + TEMPORARY_DIGITS + TEMPORARY_SUFFIX.size() || name.front() != '.' ||
      name.substr(1, DOWNLOAD_TEMPORARY_PREFIX.size()) != DOWNLOAD_TEMPORARY_PREFIX ||
      name.substr(head + TEMPORARY_DIGITS) != TEMPORARY_SUFFIX)
    return false;
  for (const char c : name.substr(head, TEMPORARY_DIGITS))
    if (!is_lower_hex(c)) return false;
  return true;
}

asio::awaitable<void> run_download(TaskContext ctx, std::string id) {
  co_await run_download(std::move(ctx), std::move(id), DOWNLOAD_STALL_TIMEOUT);
}

asio::awaitable<void> run_download(TaskContext ctx, std::string id, std::chrono::seconds stall_timeout) {
  const std::optional<std::size_t> index = ctx.catalogue->app_index(id);
  const std::optional<AppEntry> entry = ctx.catalogue->find_app(id);
  if (!index || !entry) co_return;
  const std::optional<std::string>& url =
      entry->windows_download ? entry->windows_download : entry->any_download;
  if (!url) co_return;
  // A second click while the row's download runs starts nothing: that download reports.
  std::optional<Claim> busy_row = claim_app(id);
  if (!busy_row) co_return;
  const RowRef row{*index, id};
  const Result<fs::path> saved_at = downloads_path(*url);
  if (!saved_at) {
    const std::string failed = "cannot create file: " + saved_at.error();
    log::error(log::TARGET_HUB, "download of {} failed: {}", id, failed);
    post_row_update<apply_download_failed>(ctx.window, row, short_error_text(failed));
    co_return;
  }
  const fs::path target = saved_at.value();

  // Another plug-in saving under the same name right now would have both write one file.
  std::optional<Claim> busy_file = claim_file(target);
  if (!busy_file) {
    const std::string refused =
        "download refused: another download is saving " + platform::path_utf8(target.filename());
    log::error(log::TARGET_HUB, "download of {} failed: {}", id, refused);
    post_row_update<apply_download_failed>(ctx.window, row, short_error_text(refused));
    co_return;
  }

  post_row_update<mark_row_downloading>(ctx.window, row);
  // The temporary file this download made, once it exists: the only file it ever removes.
  auto temporary = std::make_shared<std::optional<fs::path>>();
  auto create_file = [folder = target.parent_path(), temporary]() -> Result<platform::OutputFile> {
    auto made = create_temporary(folder);
    if (!made) return Error{"cannot create file: " + made.error()};
    *temporary = made->first;
    return std::move(made->second);
  };
  auto progress = [window = ctx.window, row](float p) {
    post_row_update<apply_download_progress>(window, row, p);
  };
  std::string request_url = *url;
  Result<void> saved =
      co_await download_to_file(ctx.runtime, ctx.client, std::move(request_url), std::move(create_file),
                                std::move(progress), stall_timeout, SyncToDisk::Yes);
  // Renaming onto the saved name, and removing what is left of a failed one, on the blocking pool too.
  auto settle = [saved, made = *temporary, target]() -> Result<void> {
    std::error_code ec;
    if (saved) {
      auto renamed = platform::rename_entry(*made, target);
      if (renamed) return Ok{};
      fs::remove(*made, ec);
      return Error{"cannot create file: " + renamed.error()};
    }
    if (made) fs::remove(*made, ec);  // the unfinished copy; an earlier complete one stays
    return saved;
  };
  saved = co_await ctx.runtime->run_blocking(std::move(settle));
  busy_file.reset();
  if (!saved) {
    log::error(log::TARGET_HUB, "download of {} failed: {}", id, saved.error());
    post_row_update<apply_download_failed>(ctx.window, row, short_error_text(saved.error()));
    co_return;
  }
  reveal_on_own_thread(target);
  post_row_update<apply_download_saved>(ctx.window, row);
}

}  // namespace hub
