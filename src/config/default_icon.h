#pragma once

// The default window icon, decoded from icons/32x32.png when the program is
// built (the definition is generated with the embedded assets).

#include "config/app_context.h"

namespace tarvo::config {

Icon default_window_icon();

}
