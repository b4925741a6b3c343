#pragma once

// The end of the X display's connection: the X server went, most often with
// the desktop session. GTK ends the process there and then.

#include <functional>

namespace tarvo::platform::gtk {

// From now on a lost connection to the X display calls `ending` instead, on
// the thread that found the loss (the main thread); `ending` must end the
// process itself. Nothing changes on other displays.
void when_display_lost(std::function<void()> ending);

}
