#pragma once

// Runs the default GLib main context, as the program's main loop would,
// until `condition` holds or `timeout` has passed: for code that answers from
// the main loop without any window.

#include <chrono>
#include <functional>
#include <glib.h>
#include <thread>

namespace tarvo::testing {

inline bool loop_until(
    std::function<bool()> const& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    auto const until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}
