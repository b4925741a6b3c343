#pragma once

#include "base/result.h"
#include "config/places.h"

namespace tarvo::config {
struct CommandGrant;
}

namespace tarvo::platform {
class Application;
}

namespace tarvo::app {

// The grant that lets the main window's built-in pages and the web app's
// pages call the page commands.
config::CommandGrant page_grant(config::Places const& places);

// Runs once when the event loop is ready, before any window exists; the
// first step that fails ends the program with its error.
Result<void> setup_app(platform::Application& application, config::Places const& places);

}
