#pragma once

#include "config/app_context.h"

#include <string>

namespace tarvo::testing {

// The commands that the test grants allow.
inline constexpr char TEST_PERMISSION[] = "allow-test-commands";

// The size of the test context's larger icon, the one the About dialog shows.
inline constexpr int ABOUT_ICON_SIZE = 128;

// A context of its own: three small built-in pages and one grant for the
// built-in pages of window "main".
config::AppContext test_context(std::string const& identifier);

}
