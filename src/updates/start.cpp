#include "updates/start.h"

#include "updates/check.h"

#include <thread>

namespace tarvo::updates {

void start(platform::Application& application, Schedule schedule)
{
    if (!schedule.sleep)
        schedule.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    // The thread has no way to be stopped; it ends with the process, and the
    // application lives as long.
    std::thread([&application, schedule = std::move(schedule)] {
        schedule.sleep(schedule.first);
        while (true) {
            check(application, false);
            schedule.sleep(schedule.interval);
        }
    }).detach();
}

}
