#pragma once

// Update checks: the scheduled ones of the updater thread and those that a
// person asks for, from the menu or the web app.

#include "updates/update_failure.h"

#include <string>
#include <variant>

namespace tarvo::platform {
class Application;
}

namespace tarvo::updates {

struct NoUpdate { };
struct NewRelease {
    std::string version;
};
using DownloadOutcome = std::variant<UpdateFailure, NoUpdate, NewRelease>;

// Asks the update service and, for a release of another version, downloads
// and verifies it and makes it the pending one. Blocks the calling thread.
DownloadOutcome download(platform::Application& application);

// One check to its end, with its "[updates] " line and dialogs; `manual`
// when a person asked. Blocks the calling thread until the check's own work
// (a download included) is done, never for a dialog. A check that starts
// while another runs ends at once.
void check(platform::Application& application, bool manual);

// The page command check_for_updates: a requested check; answers nothing.
void check_for_updates(platform::Application& application);

}
