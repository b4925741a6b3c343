#pragma once

// Waits for what another thread does: polls `condition` every 5 ms until it
// holds or `timeout` has passed, long enough for a loaded machine.

#include <chrono>
#include <functional>
#include <thread>

namespace tarvo::testing {

inline bool eventually(
    std::function<bool()> const& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    auto const until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}
