#include "installer/plugin_download.h"

#include <optional>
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

fs::path part_path(const fs::path& target) {
  fs::path part = target;
  part += ".part";
  return part;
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

fs::path downloads_path(std::string_view url) {
  // The fallback is the Hub's own private temporary folder, where nobody else can plant a file or a
  // link under the saved name.
  std::optional<fs::path> folder = platform::downloads_dir();
  return (folder ? *folder : hub_temp_dir()) / platform::path_from_utf8(visible_file_name(url));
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
  const fs::path target = downloads_path(*url);
  const fs::path part = part_path(target);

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
  auto created = std::make_shared<bool>(false);
  auto create_file = [part, created]() -> Result<platform::OutputFile> {
    auto file = platform::OutputFile::create(part, platform::FileAccess::UserDefault);
    if (!file) return Error{"cannot create file: " + file.error()};
    *created = true;
    return file;
  };
  auto progress = [window = ctx.window, row](float p) {
    post_row_update<apply_download_progress>(window, row, p);
  };
  std::string request_url = *url;
  Result<void> saved =
      co_await download_to_file(ctx.runtime, ctx.client, std::move(request_url), std::move(create_file),
                                std::move(progress), stall_timeout, SyncToDisk::Yes);
  // Renaming onto the saved name, and removing what is left of a failed one, on the blocking pool too.
  const bool made = *created;
  auto settle = [saved, made, part, target]() -> Result<void> {
    std::error_code ec;
    if (saved) {
      fs::rename(part, target, ec);
      if (!ec) return Ok{};
      if (made) fs::remove(part, ec);
      return Error{"cannot create file: " + ec.message()};
    }
    if (made) fs::remove(part, ec);  // the unfinished copy; an earlier complete one stays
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
