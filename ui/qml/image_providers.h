#pragma once
// Image providers used by the QML files of the AppWindow module.

class QQmlEngine;

namespace hub::ui {

// Installs the module's image providers on the engine ("tint": the module's SVG icons drawn in one
// colour, see tint_image_provider.h). Call once per engine, before the main window is loaded.
void register_image_providers(QQmlEngine& engine);

}  // namespace hub::ui
