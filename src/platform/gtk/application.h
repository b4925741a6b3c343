#pragma once

// The GtkApplication behind `Application`: one per process, single instance
// through its identifier on the session bus.

#include "config/app_context.h"
#include "platform/gtk/command_bridge.h"
#include "platform/gtk/object_ref.h"
#include "platform/shell.h"

#include <gtk/gtk.h>
#include <map>
#include <mutex>
#include <webkit2/webkit2.h>

namespace tarvo::platform::gtk {

class ShellWindow;

struct ShellHooks {
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states;
    Dispatcher dispatcher;
    SetupHook setup;
    WindowEventHook window_event;
};

class ShellApplication final : public Application, public std::enable_shared_from_this<ShellApplication> {
public:
    // Registers on the session bus. When another instance already runs, asks
    // it to reopen and ends this process with status 0.
    static Result<std::shared_ptr<ShellApplication>> create(config::AppContext context, ShellHooks hooks);
    ~ShellApplication() override;

    Result<std::shared_ptr<Window>> create_window(WindowSettings settings) override;
    std::shared_ptr<Window> window(std::string_view label) override;
    std::vector<std::shared_ptr<Window>> windows() override;
    Result<void> add_grant(config::CommandGrant const& grant) override;
    void post(std::function<void()> job) override;
    bool on_main_thread() const override;
    void exit(int status) override;
    void restart() override;
    void wait_until(std::function<bool()> const& done, std::chrono::steady_clock::time_point deadline) override;
    config::AppContext const& context() const override { return m_context; }
    Result<std::optional<Menu>> set_menu(Menu menu) override;
    void on_menu(MenuHandler handler) override;
    Result<std::optional<PickedFolder>> pick_folder(std::string const& title) override;
    void show_message(MessageDialog dialog, std::function<void(bool confirmed)> on_answer) override;
    Result<std::filesystem::path> app_data_dir() const override;
    Result<std::filesystem::path> home_dir() const override;
    Result<std::filesystem::path> download_dir() const override;

    [[noreturn]] void run(RunEventHook hook);

    // For the windows, the web context and the bridge; main thread only.
    WebKitWebContext* web_context();
    GtkApplication* gtk_application() const { return m_gtk_application.get(); }
    std::shared_ptr<ShellWindow> window_for_view(WebKitWebView* view) const;
    void deliver_window_event(ShellWindow& window, WindowEvent& event);
    void forget_window(ShellWindow const& window);
    CommandBridge& bridge() { return m_bridge; }
    Dispatcher const& dispatcher() const { return m_hooks.dispatcher; }
    // Gives a dialog to the application, so that the menu's shortcuts work
    // while it has the focus, and keeps it above the window it belongs to.
    void attach_dialog(GtkWindow* dialog) const;
    // The program's window that a dialog shown now belongs to; none when no window is shown.
    GtkWindow* dialog_owner() const;

protected:
    void manage_any(std::type_index type, std::shared_ptr<void> state) override;
    std::shared_ptr<void> state_any(std::type_index type) const override;

private:
    ShellApplication(config::AppContext context, ShellHooks hooks);

    void on_activate();
    void deliver_run_event(RunEvent event);
    // The exit events, then the windows go; the application quits after it.
    void end_run(int status);
    // The exit event, marked as under way while the hook handles it.
    void deliver_exit();
    // The exit events without the display, whose windows are gone with it.
    // A clean-up that the loss cut short runs again, without the loop.
    [[noreturn]] void end_without_display();
    [[noreturn]] void end_process();
    void destroy_all_windows();
    // The menu's actions, on the main thread.
    void add_menu_actions();
    void deliver_menu_item(std::string const& id);
    void run_system_item(SystemItem item);
    void show_about();
    std::shared_ptr<ShellWindow> focused_window() const;

    config::AppContext m_context;
    ShellHooks m_hooks;
    RunEventHook m_run_event;
    CommandBridge m_bridge;
    ObjectRef<GtkApplication> m_gtk_application;
    ObjectRef<GDBusConnection> m_bus;
    ObjectRef<WebKitWebContext> m_web_context;
    std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> m_windows;

    mutable std::mutex m_states_lock;
    std::map<std::type_index, std::shared_ptr<void>> m_states;

    std::optional<Menu> m_menu;
    ObjectRef<GMenu> m_menubar;
    MenuHandler m_menu_handler;
    // The actions whose shortcuts the installed menu set.
    std::vector<std::string> m_menu_accelerators;
    bool m_menu_actions_added { false };
    // The About dialog while it is open: there is only ever one.
    GtkWindow* m_about { nullptr };

    // The run-event hook handles the exit event.
    bool m_exit_under_way { false };
    bool m_display_lost { false };

    bool m_activated { false };
    bool m_exiting { false };
    bool m_restart_requested { false };
    int m_exit_status { 0 };
};

}
