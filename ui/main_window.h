#pragma once
// Creating MainWindow: the QML module's main file loaded into an engine, its UiBridge, the dark
// palette of the toolkit's own controls, and the close request.

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <functional>

#include "core/result.h"
#include "ui_bridge.h"

namespace hub::ui {

inline constexpr const char* MAIN_WINDOW_URL = "qrc:/AppWindow/MainWindow.qml";

struct MainWindowHandles {
  QQuickWindow* window = nullptr;
  UiBridge* bridge = nullptr;
};

// Registers the image providers, loads MainWindow and fetches the engine's UiBridge. Fails when the
// file does not load or its root is not a window. Then forces the dark palette on the window; the
// window icon follows once the first frame is out.
Result<MainWindowHandles> load_main_window(QQmlApplicationEngine& engine);

// The toolkit's dark colour scheme on the window's palette, which Quick Controls inside it (the
// scroll bars) follow whatever the system's setting.
void apply_dark_palette(QQuickWindow& window);

// Asked when the window is to close, with a way to quit the event loop (empty when there is no
// application object): true accepts the close, so the window hides; false keeps it open.
using CloseHandler = std::function<bool(const std::function<void()>& quit_event_loop)>;
// Routes the window's close requests to close_requested.
void install_close_handler(QQuickWindow& window, CloseHandler close_requested);

}  // namespace hub::ui
