#include <QtQml/qqmlextensionplugin.h>

#include "shell/hub_app.h"

Q_IMPORT_QML_PLUGIN(AppWindowPlugin)

int main() { return hub::ui::run_hub(); }
