#pragma once

// The approval window: the built-in approval page, always on top, made on
// the first request and then only shown and hidden.

#include <string_view>

namespace tarvo::platform {
class Application;
}

namespace tarvo::agent::approval {

inline constexpr char APPROVAL_WINDOW[] = "approval";

// Opens the approval window, or brings it forward when it exists. A window
// that cannot be made is reported on standard error; the request still waits.
void show_window(platform::Application& app);
// Asks the desktop to draw the person's attention to the main window.
void draw_attention(platform::Application& app);
// Hides the approval window when it exists; it stays for the next request.
void hide_window(platform::Application& app);

// The approval window shows built-in pages only.
bool allows_navigation(std::string_view url);

}
