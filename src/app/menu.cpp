#include "app/menu.h"

#include "agent/agent.h"
#include "agent/browser/browser.h"
#include "app/main_window.h"
#include "base/runtime/pool.h"
#include "platform/shell.h"
#include "updates/check.h"
#include "updates/help_menu.h"

namespace tarvo::app {

using platform::menu_separator;
using platform::system_item;
using platform::SystemItem;

Result<platform::Menu> build_menu(platform::Application& application)
{
    // Items first, in the order of the submenus, then the submenus, then the bar.
    auto stop_all = TRY(platform::menu_item(MENU_STOP_ALL, "Stop Working on This Computer", "CmdOrCtrl+."));
    auto close = TRY(platform::menu_item(MENU_CLOSE, "Close Window", "CmdOrCtrl+W"));
    auto reload = TRY(platform::menu_item(MENU_RELOAD, "Reload", "CmdOrCtrl+R"));
    auto show = TRY(platform::menu_item(MENU_SHOW, "Tarvo AI", "CmdOrCtrl+0"));
    auto show_browser = TRY(platform::menu_item(MENU_SHOW_BROWSER, "Tarvo AI Browser"));

    std::vector<platform::MenuEntry> application_items {
        system_item(SystemItem::About, "About Tarvo AI"),
        menu_separator(),
        std::move(stop_all),
        menu_separator(),
        system_item(SystemItem::Hide),
        system_item(SystemItem::HideOthers),
        system_item(SystemItem::ShowAll),
        menu_separator(),
        system_item(SystemItem::Quit, "Quit Tarvo AI"),
    };
    std::vector<platform::MenuEntry> file_items {
        std::move(close),
    };
    std::vector<platform::MenuEntry> edit_items {
        system_item(SystemItem::Undo),
        system_item(SystemItem::Redo),
        menu_separator(),
        system_item(SystemItem::Cut),
        system_item(SystemItem::Copy),
        system_item(SystemItem::Paste),
        system_item(SystemItem::SelectAll),
    };
    std::vector<platform::MenuEntry> view_items {
        std::move(reload),
        menu_separator(),
        system_item(SystemItem::FullScreen),
    };
    std::vector<platform::MenuEntry> window_items {
        system_item(SystemItem::Minimize),
        system_item(SystemItem::Zoom, "Zoom"),
        menu_separator(),
        std::move(show),
        std::move(show_browser),
    };

    std::vector<platform::Submenu> submenus;
    submenus.push_back(TRY(platform::make_submenu("Tarvo AI", std::move(application_items))));
    submenus.push_back(TRY(platform::make_submenu("File", std::move(file_items))));
    submenus.push_back(TRY(platform::make_submenu("Edit", std::move(edit_items))));
    submenus.push_back(TRY(platform::make_submenu("View", std::move(view_items))));
    submenus.push_back(TRY(platform::make_submenu("Window", std::move(window_items))));
    submenus.push_back(TRY(updates::help_menu(application)));
    return platform::make_menu(std::move(submenus));
}

namespace {

    void close_focused(platform::Application& application)
    {
        for (auto const& window : application.windows()) {
            if (window->is_focused()) {
                // The window-event hook decides whether it only hides.
                (void)window->close();
                return;
            }
        }
    }

    void reload_main(platform::Application& application)
    {
        // Only the main window, whichever window has the focus.
        if (auto window = application.window(MAIN_WINDOW))
            window->evaluate_script("location.reload()", {});
    }

    void show_browser(platform::Application& application)
    {
        // The menu never makes the browser window.
        if (auto window = application.window(agent::browser::WINDOW_LABEL)) {
            (void)window->show();
            (void)window->set_focus();
        }
    }

}

void on_menu(platform::Application& application, std::string const& id)
{
    if (id == MENU_SHOW)
        show_main(application);
    else if (id == MENU_CLOSE)
        close_focused(application);
    else if (id == MENU_RELOAD)
        reload_main(application);
    else if (id == MENU_STOP_ALL)
        agent::Agent::of(application).stop(std::nullopt);
    else if (id == MENU_SHOW_BROWSER)
        show_browser(application);
    else if (id == updates::MENU_CHECK_FOR_UPDATES)
        // The check runs to its end on the pool; the menu never waits for it.
        (void)runtime::spawn_blocking([&application] { updates::check(application, true); });
}

}
