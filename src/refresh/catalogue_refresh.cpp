#include "refresh/catalogue_refresh.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <memory>

#include "catalogue/app_catalogue.h"
#include "catalogue/app_tiles.h"
#include "logging/log.h"
#include "manifest/builtin_manifest.h"
#include "manifest/parse_manifest.h"
#include "manifest/products.h"
#include "refresh/release_check.h"

namespace hub {

namespace {

using Signal = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

// Completes its channel when the last copy goes: after the closure ran, or when it was dropped unrun.
// Not copyable, so that no temporary copy can complete it early.
class OneShot {
 public:
  explicit OneShot(std::shared_ptr<Signal> signal) : signal_(std::move(signal)) {}
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;
  ~OneShot() { signal_->try_send(asio::error_code{}, true); }

 private:
  std::shared_ptr<Signal> signal_;
};

asio::awaitable<void> wait(Signal& signal) {
  asio::error_code ec;
  (void)co_await signal.async_receive(asio::redirect_error(asio::use_awaitable, ec));
}

std::vector<std::string> ids_of(const std::vector<AppEntry>& entries) {
  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (const auto& e : entries) ids.push_back(e.id);
  return ids;
}

// The remote list, or the built-in one after logging why.
asio::awaitable<std::vector<AppEntry>> fetch_catalogue(const http::Client& client, std::string url,
                                                       std::chrono::milliseconds timeout) {
  auto body = co_await client.get_text(std::move(url), timeout);
  std::string why;
  if (!body.ok()) {
    why = body.error();
  } else {
    auto parsed = parse_manifest(body.value());
    if (!parsed.ok()) {
      why = parsed.error();
    } else if (parsed.value().empty()) {
      log::warn(log::TARGET_MANIFEST, "remote manifest was empty, using bundled fallback");
      co_return builtin_catalogue();
    } else {
      log::info(log::TARGET_MANIFEST, "loaded {} apps from remote manifest", parsed.value().size());
      co_return std::move(parsed).value();
    }
  }
  log::warn(log::TARGET_MANIFEST, "remote manifest unavailable ({}), using bundled fallback", why);
  co_return builtin_catalogue();
}

}  // namespace

std::string remote_manifest_url() {
  return fmt::format("https://{}/appcast/manifest.xml", products::API_HOST);
}

std::vector<AppEntry> builtin_catalogue() {
  auto parsed = parse_manifest(BUILTIN_MANIFEST);
  if (!parsed.ok()) log::fatal("bundled manifest.xml must be valid");
  return std::move(parsed).value();
}

void apply_refreshing(UiPort& ui, bool flag) {
  ui.set(UiFlag::Refreshing, flag);
}

asio::awaitable<void> refresh_apps(TaskContext context) {
  std::string url = remote_manifest_url();
  co_await refresh_apps_from(std::move(context), std::move(url));
}

asio::awaitable<void> refresh_apps_from(TaskContext context, std::string manifest_url,
                                        RefreshTimeouts timeouts) {
  context.window.post([](UiPort& ui) { apply_refreshing(ui, true); });

  std::vector<AppEntry> fresh;
  try {
    fresh = co_await fetch_catalogue(context.client, std::move(manifest_url), timeouts.manifest);
  } catch (const std::exception& e) {
    log::warn(log::TARGET_MANIFEST, "remote manifest unavailable ({}), using bundled fallback", e.what());
    fresh = builtin_catalogue();
  }

  if (context.catalogue->ids() != ids_of(fresh)) {
    std::vector<AppEntry> copy;
    copy.reserve(fresh.size());
    for (const auto& e : fresh) copy.push_back(clone_app_entry(e));
    context.catalogue->replace(std::move(copy));

    // The rows with their built-in icons are made on the blocking pool: for a long catalogue that
    // is one icon file read (and first written) per application, too long for the UI thread.
    // (A named job: g++ 12 mishandles a capturing lambda written inside a co_await expression.)
    auto make_rows = [list = std::make_shared<const std::vector<AppEntry>>(std::move(fresh))] {
      return app_tiles_with_builtin_icons(*list);
    };
    std::vector<AppTile> rows = co_await context.runtime->run_blocking(std::move(make_rows));
    auto signal = std::make_shared<Signal>(context.runtime->executor(), 1);
    {
      auto done = std::make_shared<OneShot>(signal);
      context.window.post([rows = std::move(rows), done = std::move(done)](UiPort& ui) mutable {
        ui.set_apps(std::move(rows));
      });
    }
    // Ends when the rows are rebuilt, or when the closure was dropped unrun.
    co_await wait(*signal);
  }

  const std::vector<AppEntry> snapshot = context.catalogue->entries();
  std::vector<std::shared_ptr<Signal>> checks;
  checks.reserve(snapshot.size());
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    auto done = std::make_shared<Signal>(context.runtime->executor(), 1);
    checks.push_back(done);
    asio::co_spawn(context.runtime->executor(),
                   refresh_app_release(context, clone_app_entry(snapshot[i]), i, timeouts),
                   [done](std::exception_ptr) { done->try_send(asio::error_code{}, true); });
  }
  for (auto& c : checks) co_await wait(*c);

  context.window.post([](UiPort& ui) { apply_refreshing(ui, false); });
}

}  // namespace hub
