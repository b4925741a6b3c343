#pragma once

// A GtkWindow holding one WebKitWebView, made by label.

#include "platform/gtk/page_load.h"
#include "platform/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tarvo::platform::gtk {

class ShellApplication;

class ShellWindow final : public Window, public std::enable_shared_from_this<ShellWindow> {
public:
    // Main thread only.
    static std::shared_ptr<ShellWindow> create(ShellApplication& application, WindowSettings settings);
    ~ShellWindow() override;

    std::string label() const override { return m_label; }
    std::string url() const override;
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> unminimize() override;
    Result<void> minimize() override;
    Result<void> set_focus() override;
    Result<void> center() override;
    Result<void> set_always_on_top(bool on_top) override;
    Result<void> set_title(std::string const& title) override;
    Result<void> request_attention() override;
    Result<void> navigate(std::string const& url) override;
    bool is_visible() const override;
    bool is_minimized() const override;
    bool is_focused() const override;
    PageState page_state() const override;
    Result<void> stop_loading() override;
    void ask_web_process(std::function<void(bool answers)> on_answer) override;
    Result<void> end_web_process() override;
    Result<void> close() override;
    Result<void> destroy() override;
    using Window::evaluate_script;
    void evaluate_script(
        std::string const& script, std::string const& world, std::function<void(Result<Json>)> on_result) override;

    // Main thread only.
    WebKitWebView* web_view() const { return m_view; }
    void add_bridge_script();
    void take_download(WebKitDownload* download);
    // None once the window is destroyed.
    GtkWindow* gtk_window() const { return m_window; }

    // A path of the built-in origin becomes its tarvo://localhost URL.
    static std::string page_url(std::string const& url);

private:
    ShellWindow(ShellApplication& application, WindowSettings settings);

    void build();
    void connect_signals();
    void load(std::string const& url);
    Result<void> on_window(std::function<void(GtkWindow*)> action);

    // Signal handlers, on the main thread.
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* failing_uri, GError*, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    bool is_caught(char const* uri) const;
    static void on_page_close(WebKitWebView*, gpointer self);
    static gboolean on_decide_destination(WebKitDownload*, char* suggested_name, gpointer window);

    ShellApplication& m_application;
    std::string const m_label;
    WindowSettings m_settings;
    GtkWindow* m_window { nullptr };
    WebKitWebView* m_view { nullptr };
    WebKitUserContentManager* m_scripts { nullptr };
    std::unique_ptr<PageLoad> m_page_load;
    bool m_minimized { false };
    bool m_has_bridge { false };
};

}
