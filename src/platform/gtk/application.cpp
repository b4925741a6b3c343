#include "platform/gtk/application.h"

#include "base/log.h"
#include "platform/gtk/display_lost.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/restart.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/window.h"

#include <cstdio>
#include <fmt/format.h>
#include <glib-unix.h>
#include <signal.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tarvo::platform {

Result<std::shared_ptr<Application>> Builder::build(config::AppContext context)
{
    gtk::adopt_main_thread();
    if (!gtk_init_check(nullptr, nullptr))
        return Error("no display is available");
    auto application = TRY(gtk::ShellApplication::create(std::move(context),
        gtk::ShellHooks {
            .states = std::move(m_states),
            .dispatcher = std::move(m_dispatcher),
            .setup = std::move(m_setup),
            .window_event = std::move(m_window_event),
        }));
    return std::shared_ptr<Application>(std::move(application));
}

void Builder::run(std::shared_ptr<Application> application, RunEventHook hook)
{
    auto shell = std::dynamic_pointer_cast<gtk::ShellApplication>(application);
    if (!shell) {
        tarvo::report("the application was not built by Builder::build");
        std::abort();
    }
    shell->run(std::move(hook));
}

}

namespace tarvo::platform::gtk {

namespace {

    // The About dialog shows the first picture of the default icon as it
    // stands, so the list starts with this size; window managers choose
    // theirs by size, whatever the order.
    constexpr int ABOUT_LOGO_SIZE = 128;

    GdkPixbuf* pixbuf_of(config::Icon const& icon)
    {
        auto const expected = static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height) * 4;
        if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != expected)
            return nullptr;
        GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pixbuf
            = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
        g_bytes_unref(bytes);
        return pixbuf;
    }

    // Every window and dialog of the program carries the themed name and,
    // for desktops that show what the window itself holds, the pictures.
    void set_default_icon(std::vector<config::Icon> const& icons, std::string const& themed_name)
    {
        // Naming the themed icon lets go of the pictures, so they come after.
        gtk_window_set_default_icon_name(themed_name.c_str());
        GList* pixbufs = nullptr;
        for (auto const& icon : icons) {
            GdkPixbuf* pixbuf = pixbuf_of(icon);
            if (!pixbuf)
                continue;
            pixbufs = icon.width == ABOUT_LOGO_SIZE ? g_list_prepend(pixbufs, pixbuf) : g_list_append(pixbufs, pixbuf);
        }
        if (pixbufs)
            gtk_window_set_default_icon_list(pixbufs);
        g_list_free_full(pixbufs, g_object_unref);
    }

    gboolean on_quit_signal(gpointer data)
    {
        static_cast<ShellApplication*>(data)->exit(0);
        return G_SOURCE_CONTINUE;
    }

    // How often a wait at exit looks again whether it is done.
    constexpr unsigned WAIT_TICK_MS = 10;

}

ShellApplication::ShellApplication(config::AppContext context, ShellHooks hooks)
    : m_context(std::move(context))
    , m_hooks(std::move(hooks))
    , m_bridge(*this, m_context.grants)
{
    for (auto& [type, state] : m_hooks.states)
        m_states[type] = std::move(state);
    m_hooks.states.clear();
}

ShellApplication::~ShellApplication() = default;

Result<std::shared_ptr<ShellApplication>> ShellApplication::create(config::AppContext context, ShellHooks hooks)
{
    std::string const identifier = context.identity.identifier;
    if (!g_application_id_is_valid(identifier.c_str()))
        return Error(fmt::format("{} is not a valid application identifier", identifier));

    std::shared_ptr<ShellApplication> application(new ShellApplication(std::move(context), std::move(hooks)));
    application->m_gtk_application
        = ObjectRef<GtkApplication>::adopt(gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    GApplication* gapplication = G_APPLICATION(application->m_gtk_application.get());
    // The session manager's end of the session then quits the application.
    g_object_set(gapplication, "register-session", TRUE, nullptr);

    GError* error = nullptr;
    if (!g_application_register(gapplication, nullptr, &error)) {
        Error failure(fmt::format("the application could not register: {}", error->message));
        g_error_free(error);
        return failure;
    }
    if (g_application_get_is_remote(gapplication)) {
        // Another instance runs: it shows itself, this one leaves quietly.
        g_application_activate(gapplication);
        if (GDBusConnection* bus = g_application_get_dbus_connection(gapplication))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        std::exit(0);
    }

    application->m_bus = ObjectRef<GDBusConnection>::retain(g_application_get_dbus_connection(gapplication));
    // Windows without a title of their own, and the desktop, name the
    // program by its display name.
    g_set_application_name(application->m_context.identity.product_name.c_str());
    set_default_icon(application->m_context.default_icons, identifier);
    g_signal_connect(gapplication, "activate",
        G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<ShellApplication*>(self)->on_activate(); }),
        application.get());
    // Hidden windows do not end the program; only exit() does.
    g_application_hold(gapplication);
    return application;
}

void ShellApplication::run(RunEventHook hook)
{
    m_run_event = std::move(hook);
    for (int const signal : { SIGINT, SIGTERM, SIGHUP })
        g_unix_signal_add(signal, on_quit_signal, this);
    when_display_lost([this] { end_without_display(); });
    g_application_run(G_APPLICATION(m_gtk_application.get()), 0, nullptr);
    // The session manager, or anything else that quits the application
    // without exit(), ends the run as a quit does.
    if (!m_exiting)
        end_run(0);

    // Releasing the application gives up its name on the bus, so that a
    // relaunched program becomes the running instance.
    m_gtk_application = {};
    if (m_bus)
        g_dbus_connection_flush_sync(m_bus.get(), nullptr, nullptr);
    if (m_restart_requested)
        relaunch();
    end_process();
}

void ShellApplication::end_without_display()
{
    // Xlib's handler of the lost display must not return, so the loop never
    // runs again from here on.
    if (m_display_lost) {
        // Lost once more while the exit clean-up runs without it.
        end_process();
    }
    m_display_lost = true;
    if (!m_exiting) {
        // As GTK ends a program whose display went.
        m_exiting = true;
        m_exit_status = 1;
        deliver_run_event(RunEvent::ExitRequested);
        deliver_exit();
    } else if (m_exit_under_way) {
        // The loss cut the exit clean-up short, most often in a wait that
        // ran the loop, and that clean-up never goes on. It runs once more
        // without the loop, taking up from where it stood.
        deliver_exit();
    }
    if (m_bus)
        g_dbus_connection_flush_sync(m_bus.get(), nullptr, nullptr);
    end_process();
}

void ShellApplication::end_process()
{
    // The agent's and the updater's threads may still be at work: the
    // process ends without the exit handlers and static destructors that
    // would tear down what they use.
    std::fflush(nullptr);
    _exit(m_exit_status);
}

void ShellApplication::on_activate()
{
    if (m_activated) {
        deliver_run_event(RunEvent::Reopen);
        return;
    }
    m_activated = true;
    if (m_hooks.setup) {
        if (auto result = m_hooks.setup(*this); result.is_error()) {
            tarvo::report("{} could not start: {}", m_context.identity.product_name, result.error().message);
            m_exiting = true;
            m_exit_status = 1;
            destroy_all_windows();
            g_application_quit(G_APPLICATION(m_gtk_application.get()));
            return;
        }
    }
    if (!m_exiting)
        deliver_run_event(RunEvent::Ready);
}

void ShellApplication::deliver_run_event(RunEvent event)
{
    if (m_run_event)
        m_run_event(*this, event);
}

void ShellApplication::deliver_window_event(ShellWindow& window, WindowEvent& event)
{
    if (m_hooks.window_event)
        m_hooks.window_event(*this, window, event);
}

Result<std::shared_ptr<Window>> ShellApplication::create_window(WindowSettings settings)
{
    return run_on_main([&]() -> Result<std::shared_ptr<Window>> {
        if (settings.label.empty())
            return Error("A window needs a label.");
        if (m_exiting)
            return Error("The program is ending.");
        if (m_windows.contains(settings.label))
            return Error(fmt::format("A window labelled {} already exists.", settings.label));
        std::string const label = settings.label;
        auto window = ShellWindow::create(*this, std::move(settings));
        m_windows.emplace(label, window);
        return std::shared_ptr<Window>(window);
    });
}

std::shared_ptr<Window> ShellApplication::window(std::string_view label)
{
    return run_on_main([&]() -> std::shared_ptr<Window> {
        auto it = m_windows.find(label);
        return it == m_windows.end() ? nullptr : it->second;
    });
}

std::vector<std::shared_ptr<Window>> ShellApplication::windows()
{
    return run_on_main([&] {
        std::vector<std::shared_ptr<Window>> windows;
        for (auto const& [label, window] : m_windows)
            windows.push_back(window);
        return windows;
    });
}

std::shared_ptr<ShellWindow> ShellApplication::window_for_view(WebKitWebView* view) const
{
    for (auto const& [label, window] : m_windows) {
        if (view && window->web_view() == view)
            return window;
    }
    return nullptr;
}

void ShellApplication::forget_window(ShellWindow const& window)
{
    auto it = m_windows.find(window.label());
    if (it != m_windows.end() && it->second.get() == &window)
        m_windows.erase(it);
}

void ShellApplication::destroy_all_windows()
{
    // Destroying a window removes it from the map, so take them out first.
    auto windows = m_windows;
    for (auto& [label, window] : windows)
        (void)window->destroy();
}

Result<void> ShellApplication::add_grant(config::CommandGrant const& grant)
{
    return run_on_main([&]() -> Result<void> {
        auto resolved = TRY(config::resolve_grant(grant, m_context.permissions));
        for (auto const& label : resolved.windows) {
            if (auto it = m_windows.find(label); it != m_windows.end())
                it->second->add_bridge_script();
        }
        m_bridge.add(std::move(resolved));
        return ok();
    });
}

void ShellApplication::post(std::function<void()> job) { post_to_main(std::move(job)); }

bool ShellApplication::on_main_thread() const { return is_main_thread(); }

void ShellApplication::exit(int status)
{
    if (!is_main_thread()) {
        post_to_main([self = shared_from_this(), status] { self->exit(status); });
        return;
    }
    if (m_exiting)
        return;
    end_run(status);
    g_application_quit(G_APPLICATION(m_gtk_application.get()));
}

void ShellApplication::end_run(int status)
{
    m_exiting = true;
    m_exit_status = status;
    deliver_run_event(RunEvent::ExitRequested);
    deliver_exit();
    destroy_all_windows();
}

void ShellApplication::deliver_exit()
{
    m_exit_under_way = true;
    deliver_run_event(RunEvent::Exit);
    m_exit_under_way = false;
}

void ShellApplication::wait_until(std::function<bool()> const& done, std::chrono::steady_clock::time_point deadline)
{
    using Clock = std::chrono::steady_clock;
    if (!is_main_thread() || m_display_lost) {
        while (!done() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(WAIT_TICK_MS));
        return;
    }
    // The tick wakes the loop to look again when nothing else comes.
    guint const tick = g_timeout_add(
        WAIT_TICK_MS, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && Clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
}

void ShellApplication::restart()
{
    if (!is_main_thread()) {
        post_to_main([self = shared_from_this()] { self->restart(); });
        return;
    }
    m_restart_requested = true;
    exit(0);
}

WebKitWebContext* ShellApplication::web_context()
{
    if (!m_web_context)
        m_web_context = make_web_context(*this);
    return m_web_context.get();
}

void ShellApplication::manage_any(std::type_index type, std::shared_ptr<void> state)
{
    std::lock_guard lock(m_states_lock);
    m_states[type] = std::move(state);
}

std::shared_ptr<void> ShellApplication::state_any(std::type_index type) const
{
    std::lock_guard lock(m_states_lock);
    auto it = m_states.find(type);
    return it == m_states.end() ? nullptr : it->second;
}

}
