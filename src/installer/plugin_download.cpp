#include "installer/plugin_download.h"

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "catalogue/app_catalogue.h"
#include "catalogue/app_tiles.h"
#include "installer/file_names.h"
#include "installer/folders.h"
#include "logging/log.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "shell/shell_helpers.h"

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
  return (folder ? *folder : hub_temp_dir()) / platform::path_from_utf8(file_name_from_url(url));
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
  const RowRef row{*index, id};
  const fs::path target = downloads_path(*url);
  const fs::path part = part_path(target);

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
  Result<void> saved = co_await download_to_file(ctx.client, std::move(request_url), std::move(create_file),
                                                 std::move(progress), stall_timeout, SyncToDisk::Yes);
  if (saved) {
    std::error_code ec;
    fs::rename(part, target, ec);
    if (ec) saved = Error{"cannot create file: " + ec.message()};
  }
  if (!saved) {
    std::error_code ec;
    if (*created) fs::remove(part, ec);  // the unfinished copy; an earlier complete one stays
    log::error(log::TARGET_HUB, "download of {} failed: {}", id, saved.error());
    post_row_update<apply_download_failed>(ctx.window, row, short_error_text(saved.error()));
    co_return;
  }
  reveal_on_own_thread(target);
  post_row_update<apply_download_saved>(ctx.window, row);
}

}  // namespace hub
