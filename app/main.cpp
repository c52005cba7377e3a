#include "shell/hub_app.h"

int main() { return hub::ui::run_hub(); }
