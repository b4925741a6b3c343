#pragma once

// The loading of a window's page and the web process that runs it, as the
// engine reports them: which navigation of the main frame is the latest and
// whether it has arrived, whether the web process answers, and ending it.
// A web process that ends by itself (the engine ends one that a redirect
// takes to a local file, for instance) shows its page again on a fresh one.
//
// Main thread only.

#include "platform/shell.h"

#include <functional>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace tarvo::platform::gtk {

class PageLoad {
public:
    explicit PageLoad(WebKitWebView* view);
    ~PageLoad();
    PageLoad(PageLoad const&) = delete;
    PageLoad& operator=(PageLoad const&) = delete;

    // The window is about to load `url` on request.
    void requested(std::string url);
    // The navigation hook let a navigation go ahead, or refused it before it
    // started.
    void allowed(bool user_gesture);
    void refused(char const* url);
    // The window handled a failed load itself: no error page follows.
    void failed_quietly();

    // The view is going: nothing of it is heard or asked any more.
    void detach();

    PageState state() const { return m_state; }
    void stop_loading();
    void ask(std::function<void(bool answers)> on_answer);
    void end();

private:
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer self);
    static gboolean on_load_failed_unhandled(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer self);
    static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_responsiveness(GObject*, GParamSpec*, gpointer self);
    static gboolean on_verdict_due(gpointer self);

    // A navigation of the main frame is the latest, and has not arrived.
    void begin_navigation();
    void started();
    void show_again();
    void answer_asks(bool answers);

    WebKitWebView* m_view { nullptr };
    PageState m_state;
    // The navigation that the window was told to make, until it starts.
    std::string m_requested;
    // A failed load whose error page is still to come.
    bool m_error_page_due { false };
    // The address of the page that the window shows, to show it again.
    std::string m_committed;
    // Showing the page again is tried once for every navigation that the
    // window is told to make or that a person's act starts, so that a page
    // which ends its process each time it loads cannot keep it restarting.
    bool m_may_show_again { true };
    std::vector<std::function<void(bool)>> m_asks;
    guint m_verdict_source { 0 };
};

}
