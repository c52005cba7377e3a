// Large catalogues in the main window, for scripts/bench-ui.sh (figures only):
//
//   ui_scale updates N        the cost of one row update that adds or removes a button, with N rows
//                             listed: over every row in turn, and over the rows in view only
//   ui_scale scroll N         frame times while the list scrolls steadily through N rows
//   ui_scale refresh          real catalogue refreshes of 100 and 1,000 applications against a local
//                             server (each application with its own feed and its own 128 x 128
//                             icon; then 1,000 sharing one icon): the longest gap between two frames
//                             while the first 1,000-app refresh runs, and the memory kept per
//                             application afterwards
//   ui_scale deliveries N     the UI thread's share of such a refresh alone: a new list of N rows and
//                             one posted update per row (with a decoded icon of its own), all posted
//                             at once
//
// Output lines ("<name> <values>"):
//   row_update_us N <every row> <rows in view>   microseconds per update (medians of batches)
//   scroll_frame_ms N <median> <worst>           milliseconds between two frames while scrolling
//   refresh_ms N <ms>                            one refresh of N applications, to its last row
//   refresh_gap_ms N <ms>                        the longest time between two frames meanwhile
//   memory_per_app_kb <first> <fifth> <shared>   heap in use per application (KiB) with 1,000
//                                                applications listed, against 100: after the first
//                                                refresh, after the fifth, and with one shared icon
//   rss_per_app_kb <first> <fifth> <shared>      the same from the resident set size
//   deliveries_ms N <ms>, deliveries_gap_ms N <ms>  the deliveries to the last row, the longest gap
#include <QtQml/qqmlextensionplugin.h>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <fmt/format.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appcast/release_map.h"
#include "bench_rows.h"
#include "catalogue/app_catalogue.h"
#include "catalogue/app_tiles.h"
#include "http/http_client.h"
#include "main_window.h"
#include "qt_post_target.h"
#include "qt_ui_port.h"
#include "refresh/catalogue_refresh.h"
#include "runtime/runtime.h"
#include "runtime/task_context.h"
#include "server_process.h"
#include "support/http_test_server.h"

Q_IMPORT_QML_PLUGIN(AppWindowPlugin)

namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs the event loop until done() holds or the time is up; false on time-out.
bool run_until(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// Lets the window draw a few frames, so that deferred work (deletions, image loads) is done.
void settle(QQuickWindow* window, int frames = 5) {
  int seen = 0;
  auto c = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
    ++seen;
    window->update();
  });
  window->update();
  run_until([&] { return seen >= frames; }, 10000);
  QObject::disconnect(c);
}

// The main window as the app loads it, offscreen, with its UiBridge behind the logic's port.
struct Window {
  QQmlApplicationEngine engine;
  QQuickWindow* window = nullptr;
  std::shared_ptr<hub::ui::QtUiPort> port;

  bool load() {
    auto loaded = hub::ui::load_main_window(engine);
    if (!loaded.ok()) {
      std::fprintf(stderr, "error %s\n", loaded.error().c_str());
      return false;
    }
    window = loaded->window;
    port = std::make_shared<hub::ui::QtUiPort>(loaded->bridge, window);
    window->show();
    settle(window);
    return true;
  }
};

// A 128 x 128 icon of its own for each seed (a gradient and a ring, as icons have).
hub::Image make_icon(int seed) {
  QImage img(128, 128, QImage::Format_RGBA8888);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 128, 128);
  g.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 200, 230));
  g.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 180, 120));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(4, 4, 120, 120, 24, 24);
  p.setPen(QPen(QColor(255, 255, 255, 200), 6 + seed % 5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(64, 64), 20 + seed % 30, 20 + seed % 30);
  p.end();
  auto px = std::make_shared<std::vector<std::uint8_t>>(img.constBits(), img.constBits() + img.sizeInBytes());
  return hub::Image{128, 128, std::move(px)};
}

// Rows as a refresh leaves them: every status in turn, links on some, an icon of its own on each.
std::vector<hub::AppTile> rows(int n) {
  std::vector<hub::AppTile> out = hub::bench::bench_rows(n, 1);
  for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)].icon = make_icon(i);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Row updates

int run_updates(int n) {
  Window w;
  if (!w.load()) return 1;
  std::vector<hub::AppTile> list = rows(n);
  for (auto& t : list) t.status = static_cast<std::int32_t>(hub::AppStatus::Available);
  w.port->set_apps(list);
  settle(w.window);

  // Available <-> SavedToDownloads: one button and 96 wide against two and wider.
  int flips = 0;
  auto update = [&](std::size_t row) {
    hub::AppTile t = w.port->app_row(row);
    t.status = static_cast<std::int32_t>(t.status == static_cast<std::int32_t>(hub::AppStatus::Available)
                                             ? hub::AppStatus::SavedToDownloads
                                             : hub::AppStatus::Available);
    w.port->set_app_row(row, std::move(t));
    ++flips;
  };
  constexpr int BATCH = 200;
  constexpr int BATCHES = 15;
  auto measure = [&](std::size_t rows_used) {
    std::vector<double> per_update;
    std::size_t next = 0;
    for (int b = 0; b < BATCHES; ++b) {
      const auto start = Clock::now();
      for (int i = 0; i < BATCH; ++i) update(next++ % rows_used);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      per_update.push_back(us / BATCH);
      settle(w.window, 2);
    }
    return median(per_update);
  };
  const double every = measure(static_cast<std::size_t>(n));
  const double in_view = measure(4);
  std::printf("row_update_us %d %.1f %.1f\n", n, every, in_view);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Scrolling

int run_scroll(int n) {
  Window w;
  if (!w.load()) return 1;
  w.port->set_apps(rows(n));
  settle(w.window, 10);
  QQuickItem* list = nullptr;
  for (QQuickItem* child : w.window->contentItem()->childItems())
    if (child->objectName() == QStringLiteral("appList")) list = child;
  QObject* flick = list ? list->property("contentItem").value<QObject*>() : nullptr;
  if (flick == nullptr) {
    std::fprintf(stderr, "error no list\n");
    return 1;
  }
  // 24 px a frame (a steady two-finger scroll), back and forth over the whole list.
  constexpr double STEP = 24;
  constexpr int WARM_UP = 20;
  constexpr int FRAMES = 400;
  double y = 0, dir = 1;
  std::vector<double> frame_ms;
  Clock::time_point last{};
  int seen = 0;
  QObject::connect(w.window, &QQuickWindow::frameSwapped, w.window, [&] {
    const auto now = Clock::now();
    if (seen >= WARM_UP) frame_ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    ++seen;
    const double range = flick->property("contentHeight").toReal() - flick->property("height").toReal();
    y += dir * STEP;
    if (y > range || y < 0) {
      dir = -dir;
      y = std::clamp(y, 0.0, range);
    }
    flick->setProperty("contentY", y);
    w.window->update();
  });
  w.window->update();
  run_until([&] { return seen >= WARM_UP + FRAMES; }, 600000);
  std::printf("scroll_frame_ms %d %.2f %.2f\n", n, median(frame_ms),
              *std::max_element(frame_ms.begin(), frame_ms.end()));
  return 0;
}

// ---------------------------------------------------------------------------------------------
// A refresh's row updates as the UI thread receives them, without the logic's own work: a new list
// of N rows, then one posted update per row with its release and a decoded icon of its own.

int run_deliveries(int n) {
  hub::ui::QtPostTarget poster;
  poster.open();
  Window w;
  if (!w.load()) return 1;
  std::vector<hub::AppTile> done = rows(n);
  std::vector<hub::AppTile> fresh = done;
  for (auto& t : fresh) {
    t.status = 0;
    t.icon = {};
    t.latest_version.clear();
  }
  double longest_gap = 0;
  Clock::time_point last = Clock::now();
  QObject::connect(w.window, &QQuickWindow::frameSwapped, w.window, [&] {
    const auto now = Clock::now();
    longest_gap = std::max(longest_gap, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    w.window->update();
  });
  settle(w.window);
  longest_gap = 0;
  last = Clock::now();
  const hub::WeakWindow window(std::this_thread::get_id(), w.port);
  const auto start = Clock::now();
  window.post([rows = std::move(fresh)](hub::UiPort& ui) mutable { ui.set_apps(std::move(rows)); });
  std::thread sender([&] {
    for (int i = 0; i < n; ++i) {
      window.post([i, t = done[static_cast<std::size_t>(i)]](hub::UiPort& ui) mutable {
        ui.set_app_row(static_cast<std::size_t>(i), std::move(t));
      });
    }
  });
  sender.join();
  run_until(
      [&] {
        return w.port->app_count() == static_cast<std::size_t>(n) &&
               !w.port->app_row(static_cast<std::size_t>(n - 1)).latest_version.empty();
      },
      120000);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  settle(w.window, 3);
  std::printf("deliveries_ms %d %.0f\ndeliveries_gap_ms %d %.1f\n", n, ms, n, longest_gap);
  poster.close();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Refreshes against a local server

constexpr int MAX_APPS = 1000;
std::uint16_t g_port = 0;

std::string png_bytes(const hub::Image& icon) {
  const QImage img(icon.rgba->data(), icon.width, icon.height, icon.width * 4, QImage::Format_RGBA8888);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes.toStdString();
}

// Manifest "name" lists n applications; "shared" ones all point at one icon.
std::string manifest(int apps, bool shared) {
  std::string out = "<manifest>\n";
  const char* prefix = shared ? "shared" : "app";
  for (int i = 0; i < apps; ++i) {
    out += fmt::format(
        "  <app id=\"{0}{1}\" name=\"Brindlecot App {1}\"><icon src=\"http://127.0.0.1:{2}/icons/{3}.png\"/>"
        "<feed platform=\"windows\" url=\"http://127.0.0.1:{2}/feeds/app{1}.xml\"/></app>\n",
        prefix, i, g_port, shared ? std::string("shared") : "app" + std::to_string(i));
  }
  return out + "</manifest>\n";
}

std::string feed(int i) {
  return fmt::format(
      R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>
<sparkle:version>{}.0.0</sparkle:version>
<sparkle:releaseNotesLink>https://example.com/app{}/notes</sparkle:releaseNotesLink>
<enclosure url="https://download.example/app{}.exe" sparkle:edSignature="c2ln"/></item></channel></rss>)",
      1 + i % 7, i, i);
}

// The server lives in a child process (started before Qt) that ends with this one.
void start_server_process() {
  g_port = hub::bench::serve_in_child([](hub::test::HttpTestServer& server) {
    g_port = server.port();
    for (int apps : {100, MAX_APPS}) {
      server.route("/manifest-" + std::to_string(apps) + ".xml",
                   hub::test::HttpResponse{200, manifest(apps, false)});
    }
    server.route("/manifest-shared.xml", hub::test::HttpResponse{200, manifest(MAX_APPS, true)});
    for (int i = 0; i < MAX_APPS; ++i) {
      server.route("/feeds/app" + std::to_string(i) + ".xml", hub::test::HttpResponse{200, feed(i)});
      server.route("/icons/app" + std::to_string(i) + ".png",
                   hub::test::HttpResponse{200, png_bytes(make_icon(i))});
    }
    server.route("/icons/shared.png", hub::test::HttpResponse{200, png_bytes(make_icon(7))});
  });
}

// Heap in use (bytes) after giving back what is free, and the resident set size.
struct Memory {
  double heap = 0;
  double rss = 0;
};
Memory memory_now() {
  ::malloc_trim(0);
  const struct mallinfo2 mi = ::mallinfo2();
  Memory m;
  m.heap = static_cast<double>(mi.uordblks + mi.hblkhd);
  long pages = 0, resident = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages >> resident;
  m.rss = static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
  return m;
}

int run_refresh() {
  const fs::path home = fs::temp_directory_path() / ("hub-ui-scale-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  int rc = 0;
  {
    hub::ui::QtPostTarget poster;
    poster.open();
    Window w;
    if (!w.load()) return 1;
    hub::build_app_tiles(*w.port, hub::builtin_catalogue());
    auto runtime = hub::Runtime::create(hub::Runtime::WORKER_THREADS).value();
    auto client = hub::http::Client::create(runtime->io(), {"BrindlecotHub/bench"}).value();
    hub::TaskContext ctx{runtime,
                         client,
                         std::make_shared<hub::AppCatalogue>(hub::builtin_catalogue()),
                         std::make_shared<hub::ReleaseMap>(),
                         hub::WeakWindow(std::this_thread::get_id(), w.port),
                         std::make_shared<std::atomic<bool>>(false)};

    // Frames are asked for without pause, so any gap is time the UI thread spent elsewhere.
    double longest_gap = 0;
    Clock::time_point last = Clock::now();
    bool timing = false;
    QObject::connect(w.window, &QQuickWindow::frameSwapped, w.window, [&] {
      const auto now = Clock::now();
      if (timing)
        longest_gap = std::max(longest_gap, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
      w.window->update();
    });

    // One refresh to its end: the task done and every posted row applied.
    auto refresh = [&](const std::string& name, std::size_t apps) {
      auto done = std::make_shared<std::atomic<bool>>(false);
      auto task = [](hub::TaskContext c, std::string u,
                     std::shared_ptr<std::atomic<bool>> d) -> asio::awaitable<void> {
        co_await hub::refresh_apps_from(
            std::move(c), std::move(u),
            hub::RefreshTimeouts{std::chrono::seconds(60), std::chrono::seconds(60)});
        d->store(true);
      };
      longest_gap = 0;
      last = Clock::now();
      timing = true;
      const auto start = Clock::now();
      runtime->spawn(task(ctx, fmt::format("http://127.0.0.1:{}/manifest-{}.xml", g_port, name), done));
      const bool finished = run_until(
          [&] {
            return done->load() && w.port->app_count() == apps &&
                   w.port->app_row(apps - 1).latest_version != "";
          },
          120000);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      run_until([] { return false; }, 100);  // rows posted last
      timing = false;
      if (!finished) std::fprintf(stderr, "error the refresh of %s did not finish\n", name.c_str());
      settle(w.window, 10);
      return std::pair<double, bool>(ms, finished);
    };

    auto [ms100, ok100] = refresh("100", 100);
    const double gap100 = longest_gap;
    const Memory m100 = memory_now();
    auto [ms1000, ok1000] = refresh("1000", MAX_APPS);
    const double gap1000 = longest_gap;
    const Memory first = memory_now();
    for (int i = 0; i < 4; ++i) refresh("1000", MAX_APPS);
    const Memory fifth = memory_now();
    refresh("shared", MAX_APPS);
    const Memory shared = memory_now();
    rc = ok100 && ok1000 ? 0 : 1;

    const double apps = MAX_APPS - 100;
    std::printf("refresh_ms 100 %.0f\nrefresh_ms 1000 %.0f\n", ms100, ms1000);
    std::printf("refresh_gap_ms 100 %.1f\nrefresh_gap_ms 1000 %.1f\n", gap100, gap1000);
    std::printf("memory_per_app_kb %.1f %.1f %.1f\n", (first.heap - m100.heap) / apps / 1024,
                (fifth.heap - m100.heap) / apps / 1024, (shared.heap - m100.heap) / apps / 1024);
    std::printf("rss_per_app_kb %.1f %.1f %.1f\n", (first.rss - m100.rss) / apps / 1024,
                (fifth.rss - m100.rss) / apps / 1024, (shared.rss - m100.rss) / apps / 1024);
    runtime->release();
    poster.close();
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  int n = 0;
  if (argc > 2) std::from_chars(argv[2], argv[2] + std::char_traits<char>::length(argv[2]), n);
  if (mode == "refresh") start_server_process();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int qt_argc = 1;
  static char name[] = "BrindlecotHub";
  static char* qt_argv[] = {name, nullptr};
  QGuiApplication app(qt_argc, qt_argv);
  int rc = 2;
  if (mode == "updates" && n > 0) rc = run_updates(n);
  if (mode == "scroll" && n > 0) rc = run_scroll(n);
  if (mode == "refresh") rc = run_refresh();
  if (mode == "deliveries" && n > 0) rc = run_deliveries(n);
  if (rc == 2) std::fprintf(stderr, "usage: ui_scale updates N | scroll N | refresh\n");
  std::fflush(stdout);
  return rc;
}
