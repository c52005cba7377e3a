#include "shell/hub_app.h"
namespace hub::ui {
int run_hub() { return 0; }
}
