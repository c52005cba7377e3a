/*
 * Installs the tint and app-icon image providers on an engine, under the names in TINT_PROVIDER
 * and APP_ICON_PROVIDER.
 */
#include "image_providers.h"

#include <QQmlEngine>
#include <QString>

#include "app_icon_provider.h"
#include "tint_image_provider.h"

namespace hub::ui {

void register_image_providers(QQmlEngine& engine) {
  engine.addImageProvider(QString::fromLatin1(TINT_PROVIDER), new TintImageProvider());
  engine.addImageProvider(QString::fromLatin1(APP_ICON_PROVIDER), new AppIconProvider());
}

}  // namespace hub::ui
