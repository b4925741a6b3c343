#pragma once

// The default window icon, decoded from the PNGs of icons/ when the program
// is built (the definition is generated with the embedded assets).

#include "config/app_context.h"

#include <vector>

namespace tarvo::config {

// The product mark in each size from 16 to 256 pixels, smallest first.
std::vector<Icon> default_window_icons();

}
