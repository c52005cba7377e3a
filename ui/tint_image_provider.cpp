/*
 * Serves tinted SVG icons to QML: requestImage splits the id at its first slash into an icon name
 * and a six-digit colour, checks both, and hands the resource path to render(). render() scales
 * the drawing to the requested size, paints it centred, then replaces its colour while keeping its
 * alpha.
 */
#include "tint_image_provider.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace hub::ui {

namespace {

// Icon names are plain resource names: letters, digits, '-' and '_'. Anything else (a '/', "..")
// never reaches the resource system.
bool valid_name(const QString& name) {
  if (name.isEmpty() || name.size() > 64) return false;
  for (QChar c : name) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                    c == u'-' || c == u'_';
    if (!ok) return false;
  }
  return true;
}

bool parse_rgb(const QString& hex, QRgb* out) {
  if (hex.size() != 6) return false;
  unsigned value = 0;
  for (QChar c : hex) {
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c.unicode() - u'0';
    else if (c >= u'a' && c <= u'f')
      digit = c.unicode() - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      digit = c.unicode() - u'A' + 10;
    else
      return false;
    // Six hex digits fit in 24 bits; for example "FF8000" builds 0xFF8000, which splits into red
    // 255, green 128 and blue 0.
    value = value * 16 + static_cast<unsigned>(digit);
  }
  *out = qRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
              static_cast<int>(value & 0xFF));
  return true;
}

}  // namespace

TintImageProvider::TintImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage TintImageProvider::render(const QString& svg_path, QRgb rgb, const QSize& requested_size) {
  QSvgRenderer renderer(svg_path);
  if (!renderer.isValid()) return {};
  const QSize natural = renderer.defaultSize();
  QSize target = requested_size;
  // A missing dimension follows the drawing's aspect ratio: asking for height 32 of a 24×48
  // drawing gives width 32 * 24 / 48 = 16; qMax keeps a zero natural dimension from dividing by
  // zero.
  if (target.width() <= 0 && target.height() <= 0)
    target = natural;
  else if (target.width() <= 0)
    target.setWidth(target.height() * natural.width() / qMax(1, natural.height()));
  else if (target.height() <= 0)
    target.setHeight(target.width() * natural.height() / qMax(1, natural.width()));
  if (target.isEmpty()) return {};

  QImage image(target, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Fit the drawing into the image, keeping its aspect ratio, centred.
  QSizeF fitted = QSizeF(natural).scaled(QSizeF(target), Qt::KeepAspectRatio);
  const QRectF bounds((target.width() - fitted.width()) / 2.0, (target.height() - fitted.height()) / 2.0,
                      fitted.width(), fitted.height());
  renderer.render(&painter, bounds);
  // Keep the coverage, replace the colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), QColor::fromRgb(rgb));
  painter.end();
  return image;
}

QImage TintImageProvider::requestImage(const QString& id, QSize* size, const QSize& requested_size) {
  QImage image;
  const qsizetype slash = id.indexOf(u'/');
  QRgb rgb = 0;
  // slash > 0 requires a non-empty name; everything after the first slash is the colour, so an id
  // with a second slash fails parse_rgb.
  if (slash > 0) {
    const QString name = id.left(slash);
    const QString hex = id.mid(slash + 1);
    const QString path = QStringLiteral(":/AppWindow/icons/") + name + QStringLiteral(".svg");
    // valid_name is evaluated first, so QFile::exists only ever sees a path built from a checked
    // name.
    if (valid_name(name) && parse_rgb(hex, &rgb) && QFile::exists(path)) {
      image = render(path, rgb, requested_size);
    }
  }
  if (size) *size = image.size();
  return image;
}

}  // namespace hub::ui
