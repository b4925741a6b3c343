#include "platform/gtk/window.h"

#include "base/json_depth.h"
#include "base/log.h"
#include "config/built_in_origin.h"
#include "platform/gtk/application.h"
#include "platform/gtk/command_bridge.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/page_hooks.h"
#include "platform/gtk/view_size.h"

#include <fmt/format.h>
#include <libsoup/soup.h>
#include <optional>

namespace tarvo::platform::gtk {

namespace {

    void add_user_script(WebKitUserContentManager* scripts, std::string const& source)
    {
        // Top frame only: frames of other sites never see the shell's globals.
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(scripts, script);
        webkit_user_script_unref(script);
    }

    bool is_attachment(WebKitURIResponse* response)
    {
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
        if (!headers)
            return false;
        char* disposition = nullptr;
        bool const attachment = soup_message_headers_get_content_disposition(headers, &disposition, nullptr)
            && g_ascii_strcasecmp(disposition, "attachment") == 0;
        g_free(disposition);
        return attachment;
    }

    // A string is handed over as its own text; any other value as its JSON
    // form, refused before it is read when it is too large or too deep for
    // the recursive copies that a JSON value makes.
    Result<Json> json_of(JSCValue* value)
    {
        if (jsc_value_is_undefined(value))
            return Json(nullptr);
        auto const too_large
            = [] { return Error(fmt::format("The script's value is larger than {} MiB.", SCRIPT_VALUE_LIMIT >> 20)); };
        if (jsc_value_is_string(value)) {
            GBytes* bytes = jsc_value_to_string_as_bytes(value);
            if (!bytes)
                return Json(nullptr);
            gsize size = 0;
            auto const* data = static_cast<char const*>(g_bytes_get_data(bytes, &size));
            Result<Json> text = size > SCRIPT_VALUE_LIMIT ? Result<Json>(too_large())
                                                          : Result<Json>(Json(std::string(data ? data : "", size)));
            g_bytes_unref(bytes);
            return text;
        }
        char* text = jsc_value_to_json(value, 0);
        if (!text)
            return Json(nullptr);
        std::string_view const json_text(text);
        Result<Json> json = Json(nullptr);
        if (json_text.size() > SCRIPT_VALUE_LIMIT)
            json = too_large();
        else if (json_nests_deeper_than(json_text))
            json = Error(fmt::format("The script's value nests deeper than {} levels.", JSON_DEPTH_LIMIT));
        else if (auto parsed = Json::parse(json_text, nullptr, false); !parsed.is_discarded())
            json = std::move(parsed);
        g_free(text);
        return json;
    }

    struct StartedDownload {
        std::string url;
        std::function<void(bool written)> on_end;
        bool failed { false };
    };

    // Tells the hook how the download ended. The engine says "failed" first
    // when it failed, and "finished" always, last.
    void watch_end(WebKitDownload* download, StartedDownload started_download)
    {
        auto* started = new StartedDownload(std::move(started_download));
        auto const forget = [](gpointer data, GClosure*) { delete static_cast<StartedDownload*>(data); };
        g_signal_connect_data(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
            auto& started = *static_cast<StartedDownload*>(data);
            started.failed = true;
            tarvo::log("the download of {} failed: {}", started.url, error ? error->message : "no reason given");
        }),
            started, nullptr, GConnectFlags(0));
        g_signal_connect_data(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
            auto& started = *static_cast<StartedDownload*>(data);
            // Whatever the hook holds for the download goes with the call.
            if (auto on_end = std::exchange(started.on_end, nullptr))
                on_end(!started.failed);
        }),
            started, forget, GConnectFlags(0));
    }

    Result<Json> script_value(GObject* view, GAsyncResult* result)
    {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!value) {
            Error failure(error ? error->message : "The script failed.");
            g_clear_error(&error);
            return failure;
        }
        auto json = json_of(value);
        g_object_unref(value);
        return json;
    }

}

ShellWindow::ShellWindow(ShellApplication& application, WindowSettings settings)
    : m_application(application)
    , m_label(settings.label)
    , m_settings(std::move(settings))
{
}

ShellWindow::~ShellWindow()
{
    if (!m_window)
        return;
    // No events for a window that is itself going away.
    m_page_load->detach();
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_widget_destroy(GTK_WIDGET(m_window));
}

std::shared_ptr<ShellWindow> ShellWindow::create(ShellApplication& application, WindowSettings settings)
{
    std::shared_ptr<ShellWindow> window(new ShellWindow(application, std::move(settings)));
    window->build();
    return window;
}

std::string ShellWindow::page_url(std::string const& url)
{
    if (g_uri_peek_scheme(url.c_str()))
        return url;
    std::string_view path = url;
    while (path.starts_with('/'))
        path.remove_prefix(1);
    return fmt::format("{}/{}", config::BUILT_IN_ORIGIN, path);
}

void ShellWindow::build()
{
    // An application window, so that the application's shortcuts reach it;
    // it shows the menu bar only when asked to.
    m_window = GTK_WINDOW(gtk_application_window_new(m_application.gtk_application()));
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(m_window), m_settings.show_menu_bar);
    m_scripts = webkit_user_content_manager_new();
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_application.web_context(),
        "user-content-manager", m_scripts,
        // An ephemeral view gets a data store of its own, in memory only.
        "is-ephemeral", m_settings.private_data ? TRUE : FALSE, nullptr));
    g_object_unref(m_scripts);

    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    if (m_settings.user_agent)
        webkit_settings_set_user_agent(settings, m_settings.user_agent->c_str());
    // The pop-up blocker stays on: a script's window.open that no click
    // started never reaches the new-window hook.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    if (m_application.bridge().covers_window(m_label))
        add_bridge_script();
    if (m_settings.startup_script)
        add_user_script(m_scripts, *m_settings.startup_script);
    if (m_settings.on_page_dialog)
        answer_page_dialogs(m_view, m_settings.on_page_dialog);
    if (m_settings.keep_off_clipboard)
        keep_off_clipboard(m_view, m_scripts);

    gtk_window_set_title(m_window, m_settings.title.c_str());
    // The sizes are the view's, the menu bar's room added to the window.
    gtk_window_set_default_size(m_window, m_settings.inner_size.width, m_settings.inner_size.height);
    keep_view_size(GTK_WIDGET(m_view));
    if (m_settings.min_inner_size)
        gtk_widget_set_size_request(
            GTK_WIDGET(m_view), m_settings.min_inner_size->width, m_settings.min_inner_size->height);
    if (m_settings.centered)
        gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    if (m_settings.always_on_top)
        gtk_window_set_keep_above(m_window, TRUE);
    gtk_window_set_focus_on_map(m_window, m_settings.focused ? TRUE : FALSE);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    gtk_widget_show(GTK_WIDGET(m_view));
    gtk_window_set_application(m_window, m_application.gtk_application());

    connect_signals();
    load(m_settings.url);

    if (m_settings.visible) {
        if (m_settings.focused)
            gtk_window_present(m_window);
        else
            gtk_widget_show(GTK_WIDGET(m_window));
    }
}

void ShellWindow::add_bridge_script()
{
    if (m_has_bridge || !m_scripts)
        return;
    m_has_bridge = true;
    add_user_script(m_scripts, CommandBridge::page_script());
}

void ShellWindow::connect_signals()
{
    // First, so that it hears of every failed load before a handler below
    // ends the signal.
    m_page_load = std::make_unique<PageLoad>(m_view);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_page_close), this);
}

gboolean ShellWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self)
{
    auto& window = *static_cast<ShellWindow*>(self);
    WindowEvent event { .kind = WindowEventKind::CloseRequested };
    window.m_application.deliver_window_event(window, event);
    return event.prevent_close ? TRUE : FALSE;
}

void ShellWindow::on_destroy(GtkWidget*, gpointer self)
{
    auto& window = *static_cast<ShellWindow*>(self);
    auto keep_alive = window.shared_from_this();
    window.m_page_load->detach();
    window.m_window = nullptr;
    window.m_view = nullptr;
    window.m_scripts = nullptr;
    WindowEvent event { .kind = WindowEventKind::Destroyed };
    window.m_application.deliver_window_event(window, event);
    window.m_application.forget_window(window);
    // The hooks go with the window, so whatever they hold is let go; later,
    // because one of them may be what destroyed it.
    post_to_main([hooks = std::exchange(window.m_settings, WindowSettings {})] {});
}

gboolean ShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self)
{
    auto& window = *static_cast<ShellWindow*>(self);
    gtk_window_set_urgency_hint(window.m_window, FALSE);
    WindowEvent event { .kind = WindowEventKind::Focused };
    window.m_application.deliver_window_event(window, event);
    return FALSE;
}

gboolean ShellWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self)
{
    auto& window = *static_cast<ShellWindow*>(self);
    WindowEvent event { .kind = WindowEventKind::Unfocused };
    window.m_application.deliver_window_event(window, event);
    return FALSE;
}

gboolean ShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self)
{
    static_cast<ShellWindow*>(self)->m_minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

gboolean ShellWindow::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    auto& window = *static_cast<ShellWindow*>(self);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action
            = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Let go on: the engine cannot load it, and only the main frame's
        // failure to do so is reported (on_load_failed).
        if (window.is_caught(uri))
            return FALSE;
        Navigation const navigation {
            .url = uri,
            .user_gesture = webkit_navigation_action_is_user_gesture(action) == TRUE,
        };
        if (window.m_settings.on_navigation && !window.m_settings.on_navigation(navigation)) {
            window.m_page_load->refused(uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        window.m_page_load->allowed(navigation.user_gesture);
        return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // What the page cannot show, or is told to save, becomes a download.
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
            return FALSE;
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
        if (is_attachment(response) || !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
            webkit_policy_decision_download(decision);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

gboolean ShellWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, char* failing_uri, GError*, gpointer self)
{
    auto& window = *static_cast<ShellWindow*>(self);
    if (!window.is_caught(failing_uri))
        return FALSE;
    if (window.m_settings.on_caught)
        window.m_settings.on_caught(failing_uri);
    // Handled: no error page replaces the page.
    window.m_page_load->failed_quietly();
    return TRUE;
}

bool ShellWindow::is_caught(char const* uri) const
{
    if (!m_settings.caught_scheme || !uri)
        return false;
    char* scheme = g_uri_parse_scheme(uri);
    bool const caught = scheme && g_ascii_strcasecmp(scheme, m_settings.caught_scheme->c_str()) == 0;
    g_free(scheme);
    return caught;
}

GtkWidget* ShellWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self)
{
    auto& window = *static_cast<ShellWindow*>(self);
    if (window.m_settings.on_new_window)
        window.m_settings.on_new_window(NewWindowRequest {
            .url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)),
            .user_gesture = webkit_navigation_action_is_user_gesture(action) == TRUE,
        });
    // No web view: WebKit makes no window.
    return nullptr;
}

void ShellWindow::on_page_close(WebKitWebView*, gpointer self)
{
    // window.close() from the page asks like the close button does.
    auto& window = *static_cast<ShellWindow*>(self);
    if (window.m_window)
        gtk_window_close(window.m_window);
}

void ShellWindow::take_download(WebKitDownload* download)
{
    // The download may outlive its window.
    auto* window = new std::weak_ptr<ShellWindow>(weak_from_this());
    g_signal_connect_data(
        download, "decide-destination", G_CALLBACK(on_decide_destination), window,
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<ShellWindow>*>(data); }, GConnectFlags(0));
}

gboolean ShellWindow::on_decide_destination(WebKitDownload* download, char* suggested_name, gpointer data)
{
    auto window = static_cast<std::weak_ptr<ShellWindow>*>(data)->lock();
    // Only a window's own hook lets a download through; a window that is
    // going away has none left.
    if (!window || !window->m_settings.on_download) {
        webkit_download_cancel(download);
        return TRUE;
    }
    auto& application = window->m_application;
    auto folder = application.download_dir();
    if (folder.is_error())
        folder = application.home_dir();
    // Only the last part of the name: a suggested name never picks the folder.
    auto name = std::filesystem::path(suggested_name ? suggested_name : "").filename();
    if (name.empty() || name == "." || name == "..")
        name = "download";
    WebKitURIRequest* request = webkit_download_get_request(download);
    DownloadRequest proposal {
        .url = request ? webkit_uri_request_get_uri(request) : "",
        .destination = folder.is_ok() ? folder.value() / name : std::filesystem::path(),
    };
    window->m_settings.on_download(proposal);
    if (!proposal.allow) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // From here on the hook hears how the download ends, also when it is
    // cancelled below.
    watch_end(download, { proposal.url, std::move(proposal.on_end) });
    // WebKit removes the destination when a download fails, also when it
    // failed because a file was already there: a taken name is never passed.
    std::error_code error;
    bool const taken
        = std::filesystem::symlink_status(proposal.destination, error).type() != std::filesystem::file_type::not_found;
    if (!proposal.destination.is_absolute() || taken) {
        tarvo::report("[tarvo-ai] the download of {} was not started: {}", proposal.url,
            taken ? proposal.destination.string() + " is taken" : "it has no folder to go to");
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, proposal.destination.c_str());
    return TRUE;
}

Result<void> ShellWindow::on_window(std::function<void(GtkWindow*)> action)
{
    return m_application.run_on_main([&]() -> Result<void> {
        if (!m_window)
            return Error(fmt::format("The window {} is gone.", m_label));
        action(m_window);
        return ok();
    });
}

std::string ShellWindow::url() const
{
    return m_application.run_on_main([&]() -> std::string {
        char const* uri = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
        return uri ? uri : "";
    });
}

Result<void> ShellWindow::show()
{
    return on_window([](GtkWindow* window) { gtk_widget_show(GTK_WIDGET(window)); });
}

Result<void> ShellWindow::hide()
{
    return on_window([](GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); });
}

Result<void> ShellWindow::unminimize()
{
    return on_window([](GtkWindow* window) { gtk_window_deiconify(window); });
}

Result<void> ShellWindow::minimize()
{
    return on_window([](GtkWindow* window) { gtk_window_iconify(window); });
}

Result<void> ShellWindow::set_focus()
{
    return on_window([](GtkWindow* window) { gtk_window_present(window); });
}

Result<void> ShellWindow::center()
{
    return on_window([](GtkWindow* window) {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        GdkMonitor* monitor
            = surface ? gdk_display_get_monitor_at_window(display, surface) : gdk_display_get_primary_monitor(display);
        if (!monitor)
            monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) {
            gtk_window_set_position(window, GTK_WIN_POS_CENTER);
            return;
        }
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    });
}

Result<void> ShellWindow::set_always_on_top(bool on_top)
{
    return on_window([on_top](GtkWindow* window) { gtk_window_set_keep_above(window, on_top ? TRUE : FALSE); });
}

Result<void> ShellWindow::set_title(std::string const& title)
{
    return on_window([&](GtkWindow* window) { gtk_window_set_title(window, title.c_str()); });
}

Result<void> ShellWindow::request_attention()
{
    return on_window([](GtkWindow* window) {
        // The hint is cleared when the window gets the focus.
        if (!gtk_window_is_active(window))
            gtk_window_set_urgency_hint(window, TRUE);
    });
}

Result<void> ShellWindow::navigate(std::string const& url)
{
    return on_window([&](GtkWindow*) { load(url); });
}

void ShellWindow::load(std::string const& url)
{
    auto const address = page_url(url);
    m_page_load->requested(address);
    webkit_web_view_load_uri(m_view, address.c_str());
}

PageState ShellWindow::page_state() const
{
    return m_application.run_on_main([&] { return m_page_load->state(); });
}

Result<void> ShellWindow::stop_loading()
{
    return on_window([&](GtkWindow*) { m_page_load->stop_loading(); });
}

void ShellWindow::ask_web_process(std::function<void(bool answers)> on_answer)
{
    auto job = [self = shared_from_this(), on_answer = std::move(on_answer)]() mutable {
        self->m_page_load->ask(std::move(on_answer));
    };
    if (is_main_thread())
        job();
    else
        post_to_main(std::move(job));
}

Result<void> ShellWindow::end_web_process()
{
    return on_window([&](GtkWindow*) { m_page_load->end(); });
}

bool ShellWindow::is_visible() const
{
    return m_application.run_on_main([&] { return m_window && gtk_widget_get_visible(GTK_WIDGET(m_window)); });
}

bool ShellWindow::is_minimized() const
{
    return m_application.run_on_main([&] { return m_window && m_minimized; });
}

bool ShellWindow::is_focused() const
{
    return m_application.run_on_main([&] { return m_window && gtk_window_is_active(m_window); });
}

Result<void> ShellWindow::close()
{
    return on_window([](GtkWindow* window) { gtk_window_close(window); });
}

Result<void> ShellWindow::destroy()
{
    return on_window([](GtkWindow* window) { gtk_widget_destroy(GTK_WIDGET(window)); });
}

void ShellWindow::evaluate_script(
    std::string const& script, std::string const& world, std::function<void(Result<Json>)> on_result)
{
    auto job = [self = shared_from_this(), script, world, on_result = std::move(on_result)]() mutable {
        if (!self->m_view) {
            if (on_result)
                on_result(Error(fmt::format("The window {} is gone.", self->m_label)));
            return;
        }
        // The engine's own refusal there names no cause.
        if (self->m_page_load->state().ended) {
            if (on_result)
                on_result(Error("The page's web process has ended."));
            return;
        }
        auto* callback = new std::function<void(Result<Json>)>(std::move(on_result));
        webkit_web_view_evaluate_javascript(
            self->m_view, script.c_str(), static_cast<gssize>(script.size()), world.empty() ? nullptr : world.c_str(),
            nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void(Result<Json>)>> callback(
                    static_cast<std::function<void(Result<Json>)>*>(data));
                auto value = script_value(view, result);
                if (*callback)
                    (*callback)(std::move(value));
            },
            callback);
    };
    if (is_main_thread())
        job();
    else
        post_to_main(std::move(job));
}

}
