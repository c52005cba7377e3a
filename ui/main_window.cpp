/*
 * Builds the main window: registers the image providers and text accessibility, loads the main QML
 * file, and checks that its first root is a QQuickWindow with a UiBridge. It then paints the
 * toolkit palette dark and sets the window icon after the first frame. A separate close filter
 * turns each window close event into a call to a handler that decides whether the close is
 * accepted.
 */
#include "main_window.h"

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QUrl>

#include <functional>
#include <utility>

#include "app_icon_provider.h"
#include "image_providers.h"
#include "text_accessibility.h"

namespace hub::ui {

namespace {

class CloseFilter final : public QObject {
 public:
  CloseFilter(QObject* parent, CloseHandler close_requested)
      : QObject(parent), close_requested_(std::move(close_requested)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      std::function<void()> quit;
      // quit stays empty when there is no application object, so the handler can tell it cannot
      // end the loop.
      if (QCoreApplication::instance() != nullptr) quit = [] { QCoreApplication::quit(); };
      if (close_requested_ && close_requested_(quit)) {
        event->accept();
      } else {
        event->ignore();
      }
      // Returning false lets the window still receive the close event, with the accepted flag set
      // here.
      return false;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  CloseHandler close_requested_;
};

// The window icon at the sizes title bars, task bars and switchers ask for, each drawn at that size,
// so that nothing large is scaled. QIcon decodes every file as it is added, so this waits for the
// first frame.
QIcon window_icon() {
  QIcon icon;
  for (const int side : {16, 32, 48, 64, 128, 256}) {
    // For side 48 this adds hub-48.png at 48x48.
    icon.addFile(QStringLiteral(":/AppWindow/icons/hub-%1.png").arg(side), QSize(side, side));
  }
  return icon;
}

}  // namespace

Result<MainWindowHandles> load_main_window(QQmlApplicationEngine& engine) {
  // The providers go in before the load, so image URLs in the QML resolve while the window is
  // created.
  register_image_providers(engine);
  install_text_accessibility();
  engine.load(QUrl(QString::fromLatin1(MAIN_WINDOW_URL)));
  const auto roots = engine.rootObjects();
  if (roots.isEmpty()) return Error{"the main window could not be created"};
  auto* window = qobject_cast<QQuickWindow*>(roots.first());
  if (window == nullptr) return Error{"the main window's root is not a window"};
  UiBridge* bridge = ui_bridge_of(engine);
  if (bridge == nullptr) return Error{"the main window has no UiBridge"};
  apply_dark_palette(*window);
  QObject::connect(
      window, &QQuickWindow::frameSwapped, window, [window] { window->setIcon(window_icon()); },
      Qt::SingleShotConnection);
  return MainWindowHandles{window, bridge};
}

void apply_dark_palette(QQuickWindow& window) {
  // A window without a palette property holding an object is left as it is.
  QObject* palette = window.property("palette").value<QObject*>();
  if (palette == nullptr) return;
  struct Role {
    const char* name;
    const char* colour;
  };
  static constexpr Role roles[] = {
      {"window", "#1e1e1e"},
      {"windowText", "#f0f0f0"},
      {"base", "#141414"},
      {"alternateBase", "#262626"},
      {"text", "#f0f0f0"},
      {"button", "#2a2a2a"},
      {"buttonText", "#f0f0f0"},
      {"brightText", "#ffffff"},
      {"light", "#505050"},
      {"midlight", "#3c3c3c"},
      {"mid", "#5a5a5a"},
      {"dark", "#1a1a1a"},
      {"shadow", "#000000"},
      {"highlight", "#2f65ca"},
      {"highlightedText", "#ffffff"},
      {"link", "#4ea1ff"},
      {"linkVisited", "#a070ff"},
      {"toolTipBase", "#262626"},
      {"toolTipText", "#f0f0f0"},
      {"placeholderText", "#9696a0"},
  };
  // Each colour is set on the palette object by property name, from its hex string.
  for (const Role& r : roles) palette->setProperty(r.name, QColor(QString::fromLatin1(r.colour)));
}

void install_close_handler(QQuickWindow& window, CloseHandler close_requested) {
  // The filter is a child of the window, so it is destroyed along with the window.
  window.installEventFilter(new CloseFilter(&window, std::move(close_requested)));
}

}  // namespace hub::ui
