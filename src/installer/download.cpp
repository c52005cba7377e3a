#include "installer/download.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace hub {
namespace {

// What the stream handlers learn, on the client's thread, for the task to read once the transfer is over.
struct DownloadState {
  std::function<Result<platform::OutputFile>()> create_file;
  std::function<void(float)> progress;
  std::optional<platform::OutputFile> file;
  std::optional<std::uint64_t> total;
  std::uint64_t written = 0;
  bool responded = false;  // the response's headers were in and the file was asked for
  std::string failure;     // the download's own failure (creating or writing the file)
};

}  // namespace

asio::awaitable<Result<void>> download_to_file(http::Client client, std::string url,
                                               std::function<Result<platform::OutputFile>()> create_file,
                                               std::function<void(float)> progress,
                                               std::chrono::seconds stall_timeout, SyncToDisk to_disk) {
  auto state = std::make_shared<DownloadState>();
  state->create_file = std::move(create_file);
  state->progress = std::move(progress);

  http::StreamHandlers handlers;
  handlers.stall_timeout = stall_timeout;
  handlers.on_start = [state](std::optional<std::uint64_t> length) {
    state->responded = true;
    state->total = length;
    auto made = state->create_file();
    if (!made) {
      state->failure = made.error();
      return false;
    }
    state->file.emplace(std::move(made.value()));
    state->progress(0.0f);
    return true;
  };
  handlers.on_chunk = [state](std::string_view chunk) {
    auto w = state->file->write(chunk);
    if (!w) {
      state->failure = "write failed: " + w.error();
      return false;
    }
    state->written += chunk.size();
    if (state->total && *state->total > 0) {
      const float p = static_cast<float>(state->written) / static_cast<float>(*state->total);
      state->progress(std::min(p, 1.0f));
    }
    return true;
  };

  Result<void> fetched =
      co_await client.get_stream(std::move(url), std::chrono::milliseconds(0), std::move(handlers));
  // The handlers may outlive the transfer for a moment; the file is closed here either way.
  std::optional<platform::OutputFile> file = std::move(state->file);
  state->file.reset();
  if (!state->failure.empty()) co_return Error{state->failure};
  if (!fetched) {
    const char* prefix = state->responded ? "download interrupted: " : "download failed: ";
    co_return Error{prefix + fetched.error()};
  }
  if (!file) co_return Error{"download failed: no response body"};
  if (to_disk == SyncToDisk::Yes) {
    auto synced = file->sync();
    if (!synced) co_return Error{"flush failed: " + synced.error()};
  }
  auto closed = file->close();
  if (!closed) co_return Error{"flush failed: " + closed.error()};
  state->progress(1.0f);
  co_return Ok{};
}

}  // namespace hub
