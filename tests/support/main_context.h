#pragma once

// Runs the default GLib main context, as the program's main loop would,
// until `condition` holds or `timeout` has passed: for code that answers from
// the main loop, with or without windows.

#include <chrono>
#include <functional>
#include <glib.h>

namespace tarvo::testing {

inline bool loop_until(
    std::function<bool()> const& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    // A ticking source keeps the blocking iteration from sleeping past the
    // deadline.
    guint const tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool reached = condition();
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        reached = condition();
    }
    g_source_remove(tick);
    return reached;
}

}
