/*
 * Checks that load_main_window returns a hidden window bound to the engine's own UiBridge and a
 * dark palette, that QtUiPort forwards window showing and text writes to the bridge until the
 * engine is destroyed and then reports errors and empty results, and that an installed close
 * handler ends the event loop and leaves the window hidden. Each test builds its own engine; the
 * last one runs the application's event loop.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QTimer>

#include <functional>
#include <memory>

#include "handlers/handlers.h"
#include "main_window.h"
#include "qt_ui_port.h"

namespace hub::ui {
namespace {

TEST(MainWindow, LoadsWithTheEnginesBridgeAndADarkPalette) {
  QQmlApplicationEngine engine;
  auto loaded = load_main_window(engine);
  ASSERT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
  EXPECT_EQ(loaded->bridge, ui_bridge_of(engine));
  EXPECT_FALSE(loaded->window->isVisible());  // shown only by main, last
  QObject* palette = loaded->window->property("palette").value<QObject*>();
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->property("mid").value<QColor>(), QColor("#5a5a5a"));
  EXPECT_EQ(palette->property("window").value<QColor>(), QColor("#1e1e1e"));
  EXPECT_EQ(palette->property("windowText").value<QColor>(), QColor("#f0f0f0"));
}

TEST(MainWindow, ShowWindowThroughThePortAndGoneWindowReportsAnError) {
  auto engine = std::make_unique<QQmlApplicationEngine>();
  auto loaded = load_main_window(*engine);
  ASSERT_TRUE(loaded.ok());
  QtUiPort port(loaded->bridge, loaded->window);
  EXPECT_EQ(port.show_window(), "");
  EXPECT_TRUE(loaded->window->isVisible());
  port.request_redraw();
  port.set(UiText::HubVersion, "v4.1.2");
  EXPECT_EQ(loaded->bridge->property("hub_version").toString(), "v4.1.2");
  engine.reset();  // window and bridge go
  // With the engine destroyed, the port's window and bridge no longer exist, so show_window must
  // return an error text and reads must come back empty.
  EXPECT_NE(port.show_window(), "");
  EXPECT_EQ(port.get(UiText::HubVersion), "");
  port.set(UiText::StatusText, "ignored");  // no effect, no crash
  EXPECT_EQ(port.app_count(), 0u);
}

TEST(MainWindow, ClosingTheWindowQuitsTheLoopAndHidesIt) {
  QQmlApplicationEngine engine;
  auto loaded = load_main_window(engine);
  ASSERT_TRUE(loaded.ok());
  QQuickWindow* window = loaded->window;
  // The lambda hands the loop's quit function to on_close_requested and reports whether its answer
  // was Hide.
  install_close_handler(*window, [](const std::function<void()>& quit) {
    return hub::on_close_requested(quit) == hub::CloseAnswer::Hide;
  });
  const bool quit_on_last = QGuiApplication::quitOnLastWindowClosed();
  QGuiApplication::setQuitOnLastWindowClosed(false);  // only the close handler may end the loop
  window->show();
  // The close is queued so that it runs inside exec below, once the loop is running.
  QTimer::singleShot(0, window, [window] { window->close(); });
  // If the close handler never ends the loop, the guard exits it after 10 seconds with code 3, so
  // the test fails instead of hanging.
  QTimer guard;
  guard.setSingleShot(true);
  bool timed_out = false;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    timed_out = true;
    QCoreApplication::exit(3);
  });
  guard.start(10000);
  const int rc = QCoreApplication::exec();
  // Restores the global flag so that later tests in the same application see it unchanged.
  QGuiApplication::setQuitOnLastWindowClosed(quit_on_last);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace hub::ui
