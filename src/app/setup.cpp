#include "app/setup.h"

#include "agent/agent.h"
#include "app/main_window.h"
#include "app/menu.h"
#include "config/permissions.h"
#include "config/release.h"
#include "platform/shell.h"
#include "updates/start.h"

namespace tarvo::app {

config::CommandGrant page_grant(config::Places const& places)
{
    return config::CommandGrant {
        .identifier = "tarvo-ai-page",
        .description = "",
        .windows = { MAIN_WINDOW },
        .built_in_pages = true,
        .remote_urls = { places.page_pattern() },
        .permissions = { "allow-page-commands" },
    };
}

Result<void> setup_app(platform::Application& application, config::Places const& places)
{
    TRY(application.add_grant(page_grant(places)));
    // The agent exists before any window, so every window and command finds it.
    TRY(agent::Agent::start(application, places));
    // The hook has started a thread of its own for this; the agent is
    // registered by then.
    TRY(open_window(application, places, [&application] { agent::Agent::of(application).sign_out(); }));
    auto menu = TRY(build_menu(application));
    // The window shell's default menu that this replaces is let go.
    (void)TRY(application.set_menu(std::move(menu)));
    application.on_menu(on_menu);
    updates::start(application, updates::Schedule { .first = config::FIRST_UPDATE_CHECK });
    return ok();
}

}
