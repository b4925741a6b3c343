#include "app/events.h"

#include "agent/agent.h"
#include "agent/approval/approval_window.h"
#include "app/main_window.h"
#include "platform/shell.h"
#include "updates/dialogs.h"

namespace tarvo::app {

namespace {

    // How long a quit waits for the step in hand to end and be reported.
    constexpr std::chrono::milliseconds AGENT_SHUT_DOWN_TIME { 2000 };

}

void handle_window_event(platform::Application& application, platform::Window& window, platform::WindowEvent& event)
{
    if (event.kind != platform::WindowEventKind::CloseRequested)
        return;
    auto const label = window.label();
    if (label == MAIN_WINDOW) {
        event.prevent_close = true;
        (void)window.hide();
    } else if (label == agent::approval::APPROVAL_WINDOW) {
        // Closing the approval window says no to the step that waits.
        event.prevent_close = true;
        (void)window.hide();
        (void)agent::Agent::of(application).approvals().decline_current();
    }
}

void handle_run_event(platform::Application& application, platform::RunEvent event)
{
    switch (event) {
    case platform::RunEvent::Reopen:
        show_main(application);
        break;
    case platform::RunEvent::Exit:
        // The step in hand ends as a stop ends it, with its report, before
        // the windows go. The event comes again when the display goes during
        // it; the shut-down then goes on within the bound it began with.
        if (auto agent = application.state<agent::Agent>())
            agent->shut_down(agent->ending().value_or(std::chrono::steady_clock::now() + AGENT_SHUT_DOWN_TIME));
        // A release that waits is installed now, when no rights are needed.
        updates::install_on_quit(application);
        break;
    case platform::RunEvent::Ready:
    case platform::RunEvent::ExitRequested:
        // A request to quit always goes ahead.
        break;
    }
}

}
