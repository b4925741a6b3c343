#include "app/events.h"

#include "app/main_window.h"
#include "platform/shell.h"

namespace tarvo::app {

void handle_window_event(platform::Window& window, platform::WindowEvent& event)
{
    if (event.kind != platform::WindowEventKind::CloseRequested)
        return;
    if (window.label() == MAIN_WINDOW) {
        event.prevent_close = true;
        (void)window.hide();
    }
}

void handle_run_event(platform::Application& application, platform::RunEvent event)
{
    switch (event) {
    case platform::RunEvent::Reopen:
        show_main(application);
        break;
    case platform::RunEvent::Ready:
    case platform::RunEvent::ExitRequested:
    case platform::RunEvent::Exit:
        // A request to quit always goes ahead.
        break;
    }
}

}
