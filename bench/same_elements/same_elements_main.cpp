// The first-frame baseline of scripts/bench-first-frame.sh: a Qt Quick window with the same kinds of
// elements and the same first picture as the Hub's main window (SameElementsWindow.qml), built the way
// the Hub builds its window (QML compiled ahead, SVG icons drawn in one colour by an image provider,
// the Fusion-free Templates scroll view), with no Hub code and no Hub library.
//
//   same_elements_window [IDLE_SECONDS]
// Without an argument it runs until it is closed (the first-frame script ends it at its first frame);
// with one it quits that many seconds after the window was shown.
#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickImageProvider>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QTimer>
#include <QUrl>

#include <charconv>
#include <string>

namespace {

// "image://tint/<icon>/<RRGGBB>": the icon's SVG drawn at the requested size in one colour.
class Tint final : public QQuickImageProvider {
 public:
  Tint() : QQuickImageProvider(QQuickImageProvider::Image) {}

  QImage requestImage(const QString& id, QSize* size, const QSize& requested) override {
    const QString name = id.section(u'/', 0, 0);
    const QColor colour(u'#' + id.section(u'/', 1, 1));
    QSvgRenderer svg(QStringLiteral(":/SameElements/%1.svg").arg(name));
    const QSize target = requested.isEmpty() ? svg.defaultSize() : requested;
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(QPointF(0, 0), QSizeF(target)));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), colour);
    p.end();
    if (size != nullptr) *size = image.size();
    return image;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int idle_seconds = -1;
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::char_traits<char>::length(argv[1]), idle_seconds);
  static int qt_argc = 1;
  static char name[] = "same-elements";
  static char* qt_argv[] = {name, nullptr};
  QGuiApplication app(qt_argc, qt_argv);
  QQmlApplicationEngine engine;
  engine.addImageProvider(QStringLiteral("tint"), new Tint);
  engine.load(QUrl(QStringLiteral("qrc:/SameElements/SameElementsWindow.qml")));
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (window == nullptr) return 1;
  window->show();
  if (idle_seconds >= 0) QTimer::singleShot(idle_seconds * 1000, &app, &QCoreApplication::quit);
  return QGuiApplication::exec();
}
