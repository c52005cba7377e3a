#pragma once
// "image://appicon/<id>/<generation>": the icon of an AppTile row.
//
// The rows of every apps model keep their icons here, at most as large as a card draws them: a
// larger picture is scaled down, once, to fit a square of ROW_ICON_SIDE logical pixels times the
// highest device pixel ratio among the screens, and the row keeps only that copy. Rows whose icons
// have the same pixels share one copy and one generation number; generation numbers are never
// reused, so a changed icon has a new URL and only that row's image is loaded again. The id part of
// the URL is only for reading.

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

#include <cstdint>

#include "ui_port/ui_port.h"

namespace hub::ui {

inline constexpr const char* APP_ICON_PROVIDER = "appicon";

// The side of the square a card draws a row icon in, in logical pixels (Theme.iconSize in QML).
inline constexpr int ROW_ICON_SIDE = 52;

// A row's icon as it is kept: the picture a card draws (the given one when it is small enough) and
// the generation it is served under (0: no icon).
struct RowIcon {
  std::uint64_t generation = 0;
  Image image;
};

// Takes one reference to the kept copy of this picture, making it when no row holds the same pixels
// yet; every acquire is matched by one release of the generation. Any thread.
RowIcon acquire_app_icon(const Image& image);
void release_app_icon(std::uint64_t generation) noexcept;
QString app_icon_source(const QString& id, std::uint64_t generation);

class AppIconProvider : public QQuickImageProvider {
 public:
  AppIconProvider();
  // An unknown generation or a malformed id gives a null image. A valid requested size gets the
  // kept picture scaled to fit it, keeping its aspect ratio (the kept picture itself when it already
  // fits exactly); size is the kept picture's size.
  QImage requestImage(const QString& id, QSize* size, const QSize& requested_size) override;
};

}  // namespace hub::ui
