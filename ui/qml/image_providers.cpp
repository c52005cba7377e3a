#include "image_providers.h"

#include <QQmlEngine>

#include "tint_image_provider.h"

namespace hub::ui {

void register_image_providers(QQmlEngine& engine) {
  // The engine takes ownership of the provider.
  engine.addImageProvider(QStringLiteral("tint"), new TintImageProvider());
}

}  // namespace hub::ui
