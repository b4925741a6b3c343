/*
 * Guards the waiting update behind its mutex for the two accessors and finds the process's Updates
 * among the application's registered state.
 */
#include "updates/updates.h"

#include "base/log.h"
#include "platform/shell.h"

#include <cstdlib>

namespace tarvo::updates {

std::optional<PendingUpdate> Updates::take_pending()
{
    std::lock_guard lock(pending_lock);
    // Moving the value out and emptying the slot under one lock means only one caller ever gets a
    // given update.
    return std::exchange(pending, std::nullopt);
}

std::optional<std::string> Updates::pending_version()
{
    std::lock_guard lock(pending_lock);
    if (!pending)
        return std::nullopt;
    // Returns a copy, made while the lock is held.
    return pending->release.version();
}

Updates& updates_of(platform::Application& application)
{
    auto state = application.state<Updates>();
    if (!state) {
        report("Tarvo AI: the update state was not registered.");
        std::abort();
    }
    return *state;
}

}
