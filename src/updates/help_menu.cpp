#include "updates/help_menu.h"

#include "platform/shell.h"

namespace tarvo::updates {

Result<platform::Submenu> help_menu(platform::Application&)
{
    auto item = TRY(platform::menu_item(MENU_CHECK_FOR_UPDATES, "Check for Updates\u2026"));
    // The desktop's menu bar has no help role of its own: the submenu is the
    // bar's last one, where the menu builder puts it.
    return platform::make_submenu("Help", { std::move(item) });
}

}
