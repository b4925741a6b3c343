#include "app/events.h"

#include "agent/agent.h"
#include "agent/approval/approval_window.h"
#include "app/main_window.h"
#include "platform/shell.h"
#include "updates/dialogs.h"

namespace tarvo::app {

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
