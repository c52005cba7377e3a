#pragma once
// "image://tint/<name>/<RRGGBB>": the module's icon icons/<name>.svg drawn at the requested size, with
// its aspect ratio kept, and every drawn pixel recoloured to #RRGGBB (its coverage kept as alpha).
// Shader effects are unavailable with the software scene graph, so the tint is applied here.

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

namespace hub::ui {

inline constexpr const char* TINT_PROVIDER = "tint";

class TintImageProvider : public QQuickImageProvider {
 public:
  TintImageProvider();

  // An unknown icon, a malformed id or a colour that is not six hex digits gives a null image.
  QImage requestImage(const QString& id, QSize* size, const QSize& requested_size) override;

  // The drawing itself, for callers outside QML: the SVG resource at svg_path in colour `rgb`.
  static QImage render(const QString& svg_path, QRgb rgb, const QSize& requested_size);
};

}  // namespace hub::ui
