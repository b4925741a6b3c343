#pragma once

// The Help submenu, whose one item of the program's own starts a requested
// update check.

#include "base/result.h"

namespace tarvo::platform {
class Application;
struct Submenu;
}

namespace tarvo::updates {

inline constexpr char MENU_CHECK_FOR_UPDATES[] = "check-for-updates";

// The "Help" submenu holding "Check for Updates…" alone, or the error of the
// first menu operation that failed. The menu handler reaches a requested
// check with the item's id.
Result<platform::Submenu> help_menu(platform::Application& application);

}
