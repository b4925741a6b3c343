// The application menu as one GMenu model, the GtkApplication's menu bar,
// shown by the windows whose settings ask for it. Its shortcuts are the
// application's, so they work in every window and dialog attached to it. The
// program's own items share one action whose parameter is the item's id; the
// system's own items have an action each and act on the focused window.

#include "platform/gtk/application.h"
#include "platform/gtk/window.h"

#include <fmt/format.h>
#include <set>

namespace tarvo::platform {

namespace {

    std::string ascii_lower(std::string_view text)
    {
        std::string lower(text);
        for (char& c : lower)
            c = g_ascii_tolower(c);
        return lower;
    }

    // "CmdOrCtrl+." in GTK's own form, "<Control>period"; none when it
    // cannot be read.
    std::optional<std::string> gtk_accelerator(std::string_view text)
    {
        std::vector<std::string_view> parts;
        std::string_view rest = text;
        while (true) {
            auto const plus = rest.find('+', 1);
            if (plus == std::string_view::npos) {
                parts.push_back(rest);
                break;
            }
            parts.push_back(rest.substr(0, plus));
            rest.remove_prefix(plus + 1);
        }
        if (parts.empty() || parts.back().empty())
            return std::nullopt;

        std::string result;
        std::set<std::string_view> seen;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            std::string const name = ascii_lower(parts[i]);
            std::string_view modifier;
            // The Command key of other systems is Ctrl here.
            if (name == "cmdorctrl" || name == "commandorcontrol" || name == "cmd" || name == "command"
                || name == "ctrl" || name == "control")
                modifier = "<Control>";
            else if (name == "shift")
                modifier = "<Shift>";
            else if (name == "alt" || name == "option")
                modifier = "<Alt>";
            else if (name == "super" || name == "meta")
                modifier = "<Super>";
            else
                return std::nullopt;
            if (!seen.insert(modifier).second)
                return std::nullopt;
            result += modifier;
        }

        std::string const key(parts.back());
        guint keyval = 0;
        if (g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr)
            && g_utf8_strlen(key.c_str(), -1) == 1) {
            gunichar const character = g_unichar_tolower(g_utf8_get_char(key.c_str()));
            keyval = gdk_unicode_to_keyval(character);
        } else {
            static std::pair<std::string_view, std::string_view> const NAMES[] = {
                { "enter", "Return" },
                { "return", "Return" },
                { "esc", "Escape" },
                { "escape", "Escape" },
                { "space", "space" },
                { "tab", "Tab" },
                { "backspace", "BackSpace" },
                { "delete", "Delete" },
                { "home", "Home" },
                { "end", "End" },
                { "pageup", "Page_Up" },
                { "pagedown", "Page_Down" },
                { "up", "Up" },
                { "down", "Down" },
                { "left", "Left" },
                { "right", "Right" },
                { "plus", "plus" },
            };
            std::string const lower = ascii_lower(key);
            std::string name(key);
            for (auto const& [from, to] : NAMES) {
                if (lower == from)
                    name = to;
            }
            if (lower.size() >= 2 && lower[0] == 'f' && lower.find_first_not_of("0123456789", 1) == std::string::npos)
                name = "F" + lower.substr(1);
            keyval = gdk_keyval_from_name(name.c_str());
        }
        if (keyval == 0 || keyval == GDK_KEY_VoidSymbol)
            return std::nullopt;
        char const* key_name = gdk_keyval_name(keyval);
        if (!key_name)
            return std::nullopt;
        result += key_name;

        guint parsed_key = 0;
        GdkModifierType parsed_modifiers {};
        gtk_accelerator_parse(result.c_str(), &parsed_key, &parsed_modifiers);
        if (parsed_key == 0)
            return std::nullopt;
        return result;
    }

}

Result<MenuEntry> menu_item(std::string id, std::string text, std::optional<std::string> accelerator)
{
    if (id.empty())
        return Error(fmt::format("The menu item \"{}\" has no id.", text));
    if (text.empty())
        return Error(fmt::format("The menu item {} has no text.", id));
    if (accelerator && !gtk_accelerator(*accelerator))
        return Error(fmt::format("The shortcut {} of the menu item {} cannot be read.", *accelerator, id));
    return MenuEntry {
        .kind = MenuEntry::Kind::Item,
        .id = std::move(id),
        .text = std::move(text),
        .accelerator = std::move(accelerator),
    };
}

MenuEntry system_item(SystemItem item, std::string text)
{
    return MenuEntry { .kind = MenuEntry::Kind::System, .text = std::move(text), .system = item };
}

MenuEntry menu_separator() { return MenuEntry { .kind = MenuEntry::Kind::Separator }; }

Result<Submenu> make_submenu(std::string title, std::vector<MenuEntry> entries)
{
    if (title.empty())
        return Error("A submenu of the menu bar has no title.");
    return Submenu { .title = std::move(title), .entries = std::move(entries) };
}

Result<Menu> make_menu(std::vector<Submenu> submenus)
{
    std::set<std::string_view> ids;
    for (auto const& submenu : submenus) {
        for (auto const& entry : submenu.entries) {
            if (entry.kind == MenuEntry::Kind::Item && !ids.insert(entry.id).second)
                return Error(fmt::format("Two items of the menu bar have the id {}.", entry.id));
        }
    }
    return Menu { .submenus = std::move(submenus) };
}

}

namespace tarvo::platform::gtk {

namespace {

    constexpr char ITEM_ACTION[] = "menu";

    struct SystemAction {
        SystemItem item;
        char const* action;
        // "{}" is the product's name.
        char const* text;
        // A shortcut GTK handles before the page sees the key.
        char const* accelerator;
        // A shortcut only shown: the web view handles these keys itself, so
        // that the page sees them first, as it does in a browser.
        char const* shown_accelerator;
    };

    constexpr SystemAction SYSTEM_ACTIONS[] = {
        { SystemItem::About, "about", "About {}", nullptr, nullptr },
        { SystemItem::Hide, "hide", "Hide {}", "<Control>h", nullptr },
        { SystemItem::HideOthers, "hide-others", "Hide Others", "<Control><Alt>h", nullptr },
        { SystemItem::ShowAll, "show-all", "Show All", nullptr, nullptr },
        { SystemItem::Quit, "quit", "Quit {}", "<Control>q", nullptr },
        { SystemItem::Undo, "undo", "Undo", nullptr, "<Control>z" },
        { SystemItem::Redo, "redo", "Redo", nullptr, "<Control><Shift>z" },
        { SystemItem::Cut, "cut", "Cut", nullptr, "<Control>x" },
        { SystemItem::Copy, "copy", "Copy", nullptr, "<Control>c" },
        { SystemItem::Paste, "paste", "Paste", nullptr, "<Control>v" },
        { SystemItem::SelectAll, "select-all", "Select All", nullptr, "<Control>a" },
        { SystemItem::FullScreen, "full-screen", "Full Screen", "F11", nullptr },
        { SystemItem::Minimize, "minimize", "Minimize", "<Control>m", nullptr },
        { SystemItem::Zoom, "zoom", "Zoom", nullptr, nullptr },
    };

    SystemAction const& system_action(SystemItem item)
    {
        for (auto const& action : SYSTEM_ACTIONS) {
            if (action.item == item)
                return action;
        }
        return SYSTEM_ACTIONS[0];
    }

    // GTK reads "_" in a menu label as the mark of a mnemonic.
    std::string menu_label(std::string_view text)
    {
        std::string label;
        for (char const c : text) {
            label += c;
            if (c == '_')
                label += '_';
        }
        return label;
    }

    std::string item_action_name(std::string const& id)
    {
        GVariant* target = g_variant_ref_sink(g_variant_new_string(id.c_str()));
        char* name = g_action_print_detailed_name(fmt::format("app.{}", ITEM_ACTION).c_str(), target);
        g_variant_unref(target);
        std::string result = name;
        g_free(name);
        return result;
    }

}

void ShellApplication::add_menu_actions()
{
    if (m_menu_actions_added)
        return;
    m_menu_actions_added = true;
    GActionMap* actions = G_ACTION_MAP(m_gtk_application.get());

    GSimpleAction* item = g_simple_action_new(ITEM_ACTION, G_VARIANT_TYPE_STRING);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer self) {
        if (parameter)
            static_cast<ShellApplication*>(self)->deliver_menu_item(g_variant_get_string(parameter, nullptr));
    }),
        this);
    g_action_map_add_action(actions, G_ACTION(item));
    g_object_unref(item);

    for (auto const& system : SYSTEM_ACTIONS) {
        GSimpleAction* action = g_simple_action_new(system.action, nullptr);
        g_object_set_data(G_OBJECT(action), "tarvo-system-item", GINT_TO_POINTER(static_cast<int>(system.item) + 1));
        g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* action, GVariant*, gpointer self) {
            auto const item = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(action), "tarvo-system-item")) - 1;
            static_cast<ShellApplication*>(self)->run_system_item(static_cast<SystemItem>(item));
        }),
            this);
        g_action_map_add_action(actions, G_ACTION(action));
        g_object_unref(action);
    }
}

Result<std::optional<Menu>> ShellApplication::set_menu(Menu menu)
{
    return run_on_main([&]() -> Result<std::optional<Menu>> {
        if (m_exiting)
            return Error("The program is ending.");
        add_menu_actions();
        GtkApplication* application = m_gtk_application.get();

        for (auto const& submenu : menu.submenus) {
            for (auto const& entry : submenu.entries) {
                if (entry.kind == MenuEntry::Kind::Item && entry.accelerator && !gtk_accelerator(*entry.accelerator))
                    return Error(fmt::format(
                        "The shortcut {} of the menu item {} cannot be read.", *entry.accelerator, entry.id));
            }
        }

        // One bar for the whole run, filled anew: the windows that show it
        // follow its changes.
        bool const first = !m_menubar;
        if (first)
            m_menubar = ObjectRef<GMenu>::adopt(g_menu_new());
        GMenu* bar = m_menubar.get();
        g_menu_remove_all(bar);
        std::string const product = m_context.identity.product_name;
        std::vector<std::pair<std::string, std::string>> accelerators;
        for (auto const& submenu : menu.submenus) {
            GMenu* items = g_menu_new();
            // Separators part a submenu into sections, which GTK draws with
            // a line between them.
            GMenu* section = g_menu_new();
            auto close_section = [&] {
                if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
                    g_menu_append_section(items, nullptr, G_MENU_MODEL(section));
                g_object_unref(section);
                section = g_menu_new();
            };
            for (auto const& entry : submenu.entries) {
                switch (entry.kind) {
                case MenuEntry::Kind::Separator:
                    close_section();
                    break;
                case MenuEntry::Kind::Item: {
                    std::string const action = item_action_name(entry.id);
                    GMenuItem* item = g_menu_item_new(menu_label(entry.text).c_str(), action.c_str());
                    g_menu_append_item(section, item);
                    g_object_unref(item);
                    if (entry.accelerator)
                        accelerators.emplace_back(action, *gtk_accelerator(*entry.accelerator));
                    break;
                }
                case MenuEntry::Kind::System: {
                    auto const& system = system_action(entry.system);
                    std::string const text
                        = entry.text.empty() ? fmt::format(fmt::runtime(system.text), product) : entry.text;
                    std::string const action = fmt::format("app.{}", system.action);
                    GMenuItem* item = g_menu_item_new(menu_label(text).c_str(), action.c_str());
                    if (system.shown_accelerator)
                        g_menu_item_set_attribute(item, "accel", "s", system.shown_accelerator);
                    g_menu_append_item(section, item);
                    g_object_unref(item);
                    if (system.accelerator)
                        accelerators.emplace_back(action, system.accelerator);
                    break;
                }
                }
            }
            close_section();
            g_object_unref(section);
            g_menu_append_submenu(bar, menu_label(submenu.title).c_str(), G_MENU_MODEL(items));
            g_object_unref(items);
        }

        // The shortcuts of the menu that goes, then those of the new one.
        for (auto const& action : m_menu_accelerators) {
            char const* none[] = { nullptr };
            gtk_application_set_accels_for_action(application, action.c_str(), none);
        }
        m_menu_accelerators.clear();
        for (auto const& [action, accelerator] : accelerators) {
            char const* accels[] = { accelerator.c_str(), nullptr };
            gtk_application_set_accels_for_action(application, action.c_str(), accels);
            m_menu_accelerators.push_back(action);
        }
        if (first) {
            gtk_application_set_menubar(application, G_MENU_MODEL(bar));
            // A window made before the bar looks for it only when this
            // setting changes; told so, it shows the bar too.
            if (GtkSettings* settings = gtk_settings_get_default())
                g_object_notify(G_OBJECT(settings), "gtk-shell-shows-menubar");
        }

        return std::exchange(m_menu, std::optional<Menu>(std::move(menu)));
    });
}

void ShellApplication::on_menu(MenuHandler handler)
{
    run_on_main([&] { m_menu_handler = std::move(handler); });
}

void ShellApplication::deliver_menu_item(std::string const& id)
{
    // A copy: the handler may install another one.
    auto handler = m_menu_handler;
    if (handler)
        handler(*this, id);
}

std::shared_ptr<ShellWindow> ShellApplication::focused_window() const
{
    for (auto const& [label, window] : m_windows) {
        GtkWindow* gtk_window = window->gtk_window();
        if (gtk_window && gtk_window_is_active(gtk_window))
            return window;
    }
    return nullptr;
}

void ShellApplication::show_about()
{
    // One About dialog: chosen again, the open one comes forward.
    if (!m_about) {
        GtkWidget* dialog = gtk_about_dialog_new();
        auto* about = GTK_ABOUT_DIALOG(dialog);
        gtk_about_dialog_set_program_name(about, m_context.identity.product_name.c_str());
        gtk_about_dialog_set_version(about, m_context.identity.version.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), fmt::format("About {}", m_context.identity.product_name).c_str());
        g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        g_signal_connect(dialog, "destroy",
            G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<ShellApplication*>(self)->m_about = nullptr; }),
            this);
        m_about = GTK_WINDOW(dialog);
    }
    // Not modal: the program's windows and shortcuts go on working. It
    // belongs to the window it was chosen from.
    attach_dialog(m_about);
    gtk_window_present(m_about);
}

void ShellApplication::run_system_item(SystemItem item)
{
    auto const focused = focused_window();
    GtkWindow* focused_gtk = focused ? focused->gtk_window() : nullptr;
    auto edit = [&](char const* command) {
        if (focused && focused->web_view())
            webkit_web_view_execute_editing_command(focused->web_view(), command);
    };
    // The visible windows, for the hide and show items.
    auto each_visible = [&](auto action) {
        auto const windows = m_windows;
        for (auto const& [label, window] : windows) {
            GtkWindow* gtk_window = window->gtk_window();
            if (gtk_window && gtk_widget_get_visible(GTK_WIDGET(gtk_window)))
                action(*window, gtk_window);
        }
    };

    switch (item) {
    case SystemItem::About:
        show_about();
        break;
    case SystemItem::Hide:
        each_visible([](ShellWindow&, GtkWindow* window) { gtk_window_iconify(window); });
        break;
    case SystemItem::HideOthers:
        each_visible([&](ShellWindow& window, GtkWindow* gtk_window) {
            if (&window != focused.get())
                gtk_window_iconify(gtk_window);
        });
        break;
    case SystemItem::ShowAll:
        each_visible([](ShellWindow&, GtkWindow* window) { gtk_window_deiconify(window); });
        break;
    case SystemItem::Quit:
        // The normal way out, so that the exit event runs.
        exit(0);
        break;
    case SystemItem::Undo:
        edit(WEBKIT_EDITING_COMMAND_UNDO);
        break;
    case SystemItem::Redo:
        edit(WEBKIT_EDITING_COMMAND_REDO);
        break;
    case SystemItem::Cut:
        edit(WEBKIT_EDITING_COMMAND_CUT);
        break;
    case SystemItem::Copy:
        edit(WEBKIT_EDITING_COMMAND_COPY);
        break;
    case SystemItem::Paste:
        edit(WEBKIT_EDITING_COMMAND_PASTE);
        break;
    case SystemItem::SelectAll:
        edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
    case SystemItem::FullScreen:
        if (focused_gtk) {
            GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(focused_gtk));
            bool const full = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
            if (full)
                gtk_window_unfullscreen(focused_gtk);
            else
                gtk_window_fullscreen(focused_gtk);
        }
        break;
    case SystemItem::Minimize:
        if (focused_gtk)
            gtk_window_iconify(focused_gtk);
        break;
    case SystemItem::Zoom:
        if (focused_gtk) {
            if (gtk_window_is_maximized(focused_gtk))
                gtk_window_unmaximize(focused_gtk);
            else
                gtk_window_maximize(focused_gtk);
        }
        break;
    }
}

}
