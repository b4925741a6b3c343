#pragma once

// The application menu: the system's own items and the program's own, which
// show the main window, close the focused window, reload the web app, stop
// the agent's work, show the agent's browser and check for updates.

#include "base/result.h"

#include <string>

namespace tarvo::platform {
class Application;
struct Menu;
}

namespace tarvo::app {

// The ids of the program's own items.
inline constexpr char MENU_SHOW[] = "show";
inline constexpr char MENU_CLOSE[] = "close";
inline constexpr char MENU_RELOAD[] = "reload";
inline constexpr char MENU_STOP_ALL[] = "stop-all";
inline constexpr char MENU_SHOW_BROWSER[] = "show-browser";

// The whole bar, or the error of the first menu operation that failed;
// nothing is installed here.
Result<platform::Menu> build_menu(platform::Application& application);

// Carries out the program's own item `id`; every failure is ignored and an
// unknown id does nothing.
void on_menu(platform::Application& application, std::string const& id);

}
