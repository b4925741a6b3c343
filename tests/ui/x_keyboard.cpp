/*
 * Synthesizes key presses through the XTest extension, on the X display behind a GDK window. Every
 * key name is resolved before anything is sent, so a single unknown name types nothing at all.
 */
#include "ui/x_keyboard.h"

#include <gdk/gdkx.h>

#include <X11/extensions/XTest.h>

namespace tarvo::testing {

bool type_chord(void* gdk_window, std::vector<std::string> const& key_names)
{
    auto* surface = static_cast<GdkWindow*>(gdk_window);
    Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(surface));
    std::vector<KeyCode> codes;
    for (auto const& name : key_names) {
        KeyCode const code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
        if (code == 0)
            return false;
        codes.push_back(code);
    }
    XSetInputFocus(display, gdk_x11_window_get_xid(surface), RevertToParent, CurrentTime);
    for (auto code : codes)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(display, *code, False, CurrentTime);
    // Flushes the fake events to the server and waits until it has processed them before
    // returning.
    XSync(display, False);
    return true;
}

}
