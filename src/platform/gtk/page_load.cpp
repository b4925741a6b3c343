#include "platform/gtk/page_load.h"

#include "base/log.h"

namespace tarvo::platform::gtk {

PageLoad::PageLoad(WebKitWebView* view)
    : m_view(view)
{
    g_object_add_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), this);
    // After the engine's own handler, which shows an error page and stops
    // the signal there; this one hears only the failures that get none.
    g_signal_connect_after(m_view, "load-failed", G_CALLBACK(on_load_failed_unhandled), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(m_view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness), this);
}

PageLoad::~PageLoad() { detach(); }

void PageLoad::detach()
{
    if (m_view) {
        g_signal_handlers_disconnect_by_data(m_view, this);
        g_object_remove_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
        m_view = nullptr;
    }
    // Nobody is left to end the process: whoever asked goes on as though it
    // answered.
    answer_asks(true);
}

void PageLoad::begin_navigation()
{
    ++m_state.navigations;
    m_state.arrived = false;
    // A load starts a fresh process where none runs.
    m_state.ended = false;
}

void PageLoad::requested(std::string url)
{
    begin_navigation();
    m_requested = std::move(url);
    m_may_show_again = true;
}

void PageLoad::allowed(bool user_gesture)
{
    if (user_gesture)
        m_may_show_again = true;
}

void PageLoad::refused(char const* url)
{
    // A request that never starts would otherwise be awaited forever.
    if (url && !m_requested.empty() && m_requested == url) {
        m_requested.clear();
        m_state.arrived = true;
    }
}

void PageLoad::failed_quietly()
{
    m_error_page_due = false;
    m_state.arrived = true;
}

void PageLoad::started()
{
    begin_navigation();
    m_requested.clear();
    m_error_page_due = false;
}

void PageLoad::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self)
{
    auto& load = *static_cast<PageLoad*>(self);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        load.started();
        break;
    case WEBKIT_LOAD_COMMITTED: {
        load.m_state.arrived = true;
        char const* uri = webkit_web_view_get_uri(view);
        load.m_committed = uri ? uri : "";
        break;
    }
    case WEBKIT_LOAD_FINISHED:
        // A failed load finishes too, before its error page starts.
        if (!load.m_error_page_due)
            load.m_state.arrived = true;
        break;
    default:
        break;
    }
}

gboolean PageLoad::on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer self)
{
    static_cast<PageLoad*>(self)->m_error_page_due = true;
    return FALSE;
}

gboolean PageLoad::on_load_failed_unhandled(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer self)
{
    static_cast<PageLoad*>(self)->failed_quietly();
    return FALSE;
}

void PageLoad::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self)
{
    auto& load = *static_cast<PageLoad*>(self);
    load.m_state.unresponsive = false;
    load.m_error_page_due = false;
    load.m_requested.clear();
    // Whatever did not answer is gone now.
    load.answer_asks(true);
    bool const ended_on_request = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
    if (ended_on_request || !load.m_may_show_again || load.m_committed.empty()) {
        if (!ended_on_request)
            tarvo::log("the web process of {} ended by itself", load.m_committed);
        load.m_state.ended = true;
        load.m_state.arrived = true;
        return;
    }
    tarvo::log("the web process of {} ended by itself; the page is shown again", load.m_committed);
    load.m_may_show_again = false;
    load.show_again();
}

void PageLoad::show_again()
{
    // Counted at once, so that whoever waits for the page never sees the
    // moment in between as the page having arrived.
    begin_navigation();
    // A plain load of the address: reloading the page as it was would send
    // a form it came from once more.
    if (m_view)
        webkit_web_view_load_uri(m_view, m_committed.c_str());
}

void PageLoad::on_responsiveness(GObject*, GParamSpec*, gpointer self)
{
    auto& load = *static_cast<PageLoad*>(self);
    load.m_state.unresponsive = load.m_view && !webkit_web_view_get_is_web_process_responsive(load.m_view);
    if (load.m_state.unresponsive)
        load.answer_asks(false);
}

void PageLoad::stop_loading()
{
    if (m_view)
        webkit_web_view_stop_loading(m_view);
}

void PageLoad::ask(std::function<void(bool)> on_answer)
{
    if (!m_view || m_state.ended) {
        on_answer(true);
        return;
    }
    if (m_state.unresponsive) {
        on_answer(false);
        return;
    }
    m_asks.push_back(std::move(on_answer));
    if (m_verdict_source)
        return;
    // The engine gives a process that does not answer a loading request in
    // time up as unresponsive; stopping is the one such request that leaves
    // the page as it is.
    webkit_web_view_stop_loading(m_view);
    m_verdict_source = g_timeout_add(static_cast<guint>(WEB_PROCESS_VERDICT.count()), on_verdict_due, this);
}

gboolean PageLoad::on_verdict_due(gpointer self)
{
    auto& load = *static_cast<PageLoad*>(self);
    load.m_verdict_source = 0;
    load.answer_asks(!load.m_state.unresponsive);
    return G_SOURCE_REMOVE;
}

void PageLoad::answer_asks(bool answers)
{
    if (m_verdict_source) {
        g_source_remove(m_verdict_source);
        m_verdict_source = 0;
    }
    for (auto& on_answer : std::exchange(m_asks, {}))
        on_answer(answers);
}

void PageLoad::end()
{
    if (!m_view)
        return;
    tarvo::log("the web process of {} does not answer and is ended", m_committed);
    webkit_web_view_terminate_web_process(m_view);
    m_state.ended = true;
    m_state.arrived = true;
    m_state.unresponsive = false;
}

}
