#pragma once
// The image providers of the AppWindow module's QML files:
// - "tint": the module's SVG icons drawn in one colour (tint_image_provider.h);
// - "appicon": the icon of an AppTile row (app_icon_provider.h).

class QQmlEngine;

namespace hub::ui {

// Installs every image provider on the engine, which takes ownership. Call once per engine, before
// the main window is loaded.
void register_image_providers(QQmlEngine& engine);

}  // namespace hub::ui
