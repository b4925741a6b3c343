#pragma once

namespace tarvo::platform {
class Application;
class Window;
struct WindowEvent;
enum class RunEvent;
}

namespace tarvo::app {

// Closing the main window only hides it; closing the approval window hides
// it and declines the step that waits; other windows close.
void handle_window_event(platform::Application& application, platform::Window& window, platform::WindowEvent& event);

// Starting the program again while it runs brings the main window back.
void handle_run_event(platform::Application& application, platform::RunEvent event);

}
