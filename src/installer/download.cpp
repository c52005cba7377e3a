#include "installer/download.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace hub {
namespace {

// What the download learns, on its task and on the blocking-pool jobs it awaits one at a time.
struct DownloadState {
  std::function<Result<platform::OutputFile>()> create_file;
  std::function<void(float)> progress;
  std::optional<platform::OutputFile> file;  // only blocking-pool jobs touch it
  std::optional<std::uint64_t> total;
  std::uint64_t written = 0;
  bool responded = false;  // the response's headers were in and the file was asked for
  std::string failure;     // the download's own failure (creating or writing the file)
};

// The jobs own what they use: a task destroyed at shut-down leaves them nothing dangling. (Each job is
// a named local: g++ 12 destroys a temporary of a co_await expression twice.)
asio::awaitable<bool> create(RuntimeHandle runtime, std::shared_ptr<DownloadState> state,
                             std::optional<std::uint64_t> length) {
  state->responded = true;
  state->total = length;
  auto make = [state]() -> Result<void> {
    auto file = state->create_file();
    if (!file) return Error{file.error()};
    state->file.emplace(std::move(file.value()));
    return Ok{};
  };
  Result<void> made = co_await runtime->run_blocking(std::move(make));
  if (!made) {
    state->failure = made.error();
    co_return false;
  }
  state->progress(0.0f);
  co_return true;
}

// The pieces go to the file in one job (a hop to the pool for each would cost more than the writing);
// the progress is posted for each piece as before, once they are written.
asio::awaitable<bool> write(RuntimeHandle runtime, std::shared_ptr<DownloadState> state,
                            std::vector<std::string> chunks) {
  std::vector<std::size_t> sizes;
  sizes.reserve(chunks.size());
  for (const std::string& chunk : chunks) sizes.push_back(chunk.size());
  auto put = [state, chunks = std::move(chunks)]() -> Result<void> {
    for (const std::string& chunk : chunks) {
      auto written = state->file->write(chunk);
      if (!written) return written;
    }
    return Ok{};
  };
  Result<void> written = co_await runtime->run_blocking(std::move(put));
  if (!written) {
    state->failure = "write failed: " + written.error();
    co_return false;
  }
  for (const std::size_t size : sizes) {
    state->written += size;
    if (state->total && *state->total > 0) {
      const float p = static_cast<float>(state->written) / static_cast<float>(*state->total);
      state->progress(std::min(p, 1.0f));
    }
  }
  co_return true;
}

}  // namespace

asio::awaitable<Result<void>> download_to_file(RuntimeHandle runtime, http::Client client, std::string url,
                                               std::function<Result<platform::OutputFile>()> create_file,
                                               std::function<void(float)> progress,
                                               std::chrono::seconds stall_timeout, SyncToDisk to_disk) {
  auto state = std::make_shared<DownloadState>();
  state->create_file = std::move(create_file);
  state->progress = std::move(progress);

  http::StreamHandlers handlers;
  handlers.stall_timeout = stall_timeout;
  handlers.refuse_downgrade = true;
  handlers.on_start = [runtime, state](std::optional<std::uint64_t> length) {
    return create(runtime, state, length);
  };
  handlers.on_chunks = [runtime, state](std::vector<std::string> chunks) {
    return write(runtime, state, std::move(chunks));
  };

  Result<void> fetched =
      co_await client.get_stream(std::move(url), std::chrono::milliseconds(0), std::move(handlers));
  // The file is put on the disk (when asked) and closed on the blocking pool either way.
  const bool keep = fetched && state->failure.empty() && state->file;
  auto finish = [state, keep, to_disk]() -> Result<void> {
    std::optional<platform::OutputFile> file = std::move(state->file);
    state->file.reset();
    if (!keep) return Ok{};
    if (to_disk == SyncToDisk::Yes) {
      auto synced = file->sync();
      if (!synced) return Error{"flush failed: " + synced.error()};
    }
    auto done = file->close();
    if (!done) return Error{"flush failed: " + done.error()};
    return Ok{};
  };
  Result<void> closed = co_await runtime->run_blocking(std::move(finish));
  if (!state->failure.empty()) co_return Error{state->failure};
  if (!fetched) {
    const char* prefix = state->responded ? "download interrupted: " : "download failed: ";
    co_return Error{prefix + fetched.error()};
  }
  if (!keep) co_return Error{"download failed: no response body"};
  if (!closed) co_return closed;
  state->progress(1.0f);
  co_return Ok{};
}

}  // namespace hub
