#include "updates/start.h"

#include "updates/check.h"

#include "base/log.h"
#include "platform/shell.h"
#include "updates/install.h"
#include "updates/updates.h"

#include <thread>

namespace tarvo::updates {

void start(platform::Application& application, Schedule schedule)
{
    // A program without the update state (a test's) makes no checks.
    if (!application.state<Updates>()) {
        log("updates: no update state, so no scheduled checks");
        return;
    }
    if (!schedule.sleep)
        schedule.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    // The thread has no way to be stopped; it ends with the process, and the
    // application lives as long.
    std::thread([&application, schedule = std::move(schedule)] {
        // What an install cut short by a kill or a loss of power left behind.
        if (auto const executable = running_executable(); executable.is_ok())
            remove_interrupted_installs(executable.value());
        schedule.sleep(schedule.first);
        while (true) {
            check(application, false);
            schedule.sleep(schedule.interval);
        }
    }).detach();
}

}
