#pragma once

// The updater thread: a check 30 seconds after start, then one 4 hours after
// the end of each check, for as long as the process lives.

#include <chrono>
#include <functional>

namespace tarvo::platform {
class Application;
}

namespace tarvo::updates {

struct Schedule {
    std::chrono::milliseconds first { std::chrono::seconds(30) };
    std::chrono::milliseconds interval { std::chrono::hours(4) };
    // How the thread waits; tests give their own.
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Starts the detached updater thread and returns at once.
void start(platform::Application& application, Schedule schedule = {});

}
