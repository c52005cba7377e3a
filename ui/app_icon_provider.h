#pragma once
// "image://appicon/<id>/<generation>": the icon of an AppTile row. Every icon that a row of any apps
// model shows is registered here under a generation number that is never reused, so a changed icon
// has a new URL and only that row's image is loaded again. The id part is only for reading.

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

#include <cstdint>

#include "ui_port/ui_port.h"

namespace hub::ui {

inline constexpr const char* APP_ICON_PROVIDER = "appicon";

// The registry of shown icons (any thread).
std::uint64_t register_app_icon(Image image);
void unregister_app_icon(std::uint64_t generation) noexcept;
QString app_icon_source(const QString& id, std::uint64_t generation);

class AppIconProvider : public QQuickImageProvider {
 public:
  AppIconProvider();
  // An unknown generation or a malformed id gives a null image. A valid requested size scales the
  // icon to fit, keeping its aspect ratio.
  QImage requestImage(const QString& id, QSize* size, const QSize& requested_size) override;
};

}  // namespace hub::ui
