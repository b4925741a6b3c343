#pragma once

// The update component's state, one per process: registered as application
// state before the application is built, and looked up by type.

#include "updates/installs_under_way.h"
#include "updates/updater.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvo::platform {
class Application;
}

namespace tarvo::updates {

// A release that has been downloaded and verified and waits to be
// installed, with its whole package.
struct PendingUpdate {
    Release release;
    std::vector<std::uint8_t> package;
};

struct Updates {
    // Held only to read the waiting version, to replace the pair or to take
    // it out: never across a request, an install or a dialog.
    std::mutex pending_lock;
    std::optional<PendingUpdate> pending;
    // True while a check runs; the only thing that keeps checks apart.
    std::atomic<bool> busy { false };
    // What "Restart Now" installs, which the exit lets end.
    InstallsUnderWay installs_under_way;
    // The limits of every check's requests; tests shorten them.
    UpdateLimits limits { UPDATE_LIMITS };

    // Takes the waiting pair out, leaving the slot empty.
    std::optional<PendingUpdate> take_pending();
    std::optional<std::string> pending_version();
};

// The application's `Updates`; a program that registered none is a mistake
// that ends it.
Updates& updates_of(platform::Application& application);

}
