#include "platform/gtk/main_loop.h"

#include <atomic>
#include <glib.h>
#include <thread>

namespace tarvo::platform::gtk {

namespace {

    std::atomic<std::thread::id> g_main_thread;

    gboolean run_job(gpointer data)
    {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    }

    void delete_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}

void adopt_main_thread() { g_main_thread = std::this_thread::get_id(); }

bool is_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> job)
{
    g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)), delete_job);
}

}
