#pragma once

// Keys typed through the X server, as a keyboard would type them. Kept apart
// because the X headers define names that clash with the test libraries.

#include <string>
#include <vector>

namespace tarvo::testing {

// Gives the GDK window (a GdkWindow*) the input focus, then presses the keys
// (X key names such as "Control_L") in order and releases them in reverse.
// False when a key has no key code on this server.
bool type_chord(void* gdk_window, std::vector<std::string> const& key_names);

}
