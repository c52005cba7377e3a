#include "core/hub_info.h"
