#pragma once

// Just enough of the X server for the end-to-end tests: find the program's
// windows by title, see whether they are shown, ask them to close the way a
// window manager would, send keys, and hold and read the clipboard.

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarvo::e2e {

using XWindowId = unsigned long;

class XDisplay {
public:
    explicit XDisplay(std::string const& name);
    ~XDisplay();
    XDisplay(XDisplay const&) = delete;
    XDisplay& operator=(XDisplay const&) = delete;

    // Top-level windows whose title is exactly `title`.
    std::vector<XWindowId> windows_titled(std::string const& title);
    // The first such window that is mapped.
    std::optional<XWindowId> visible_window(std::string const& title);
    // Waits up to `timeout_ms` for a visible window with the title.
    std::optional<XWindowId> wait_for_visible(std::string const& title, int timeout_ms);
    // Waits until no window with the title is visible.
    bool wait_until_hidden(std::string const& title, int timeout_ms);

    // Sends WM_DELETE_WINDOW, as a window manager's close button does.
    void request_close(XWindowId window);
    // Gives the window the keyboard focus and types the keys (X key names;
    // "Control_L+Return" holds the first while it presses the second).
    void press_keys(XWindowId window, std::vector<std::string> const& keys);

    // The window's width and height.
    std::pair<int, int> size(XWindowId window);
    // Asks for a new size, as a person dragging the window's edge does.
    void resize(XWindowId window, int width, int height);
    // The sizes of the pictures that the window's icon property holds, in order.
    std::vector<std::pair<int, int>> icon_sizes(XWindowId window);
    // The text of a string property (such as WM_CLASS, whose two parts are
    // joined by a NUL), or none when the window has no such text.
    std::optional<std::string> text_property(XWindowId window, std::string const& name);
    // The window that `window` is a dialog of, if any.
    std::optional<XWindowId> transient_for(XWindowId window);
    // Menus shown on the screen: pop-up windows of a menu's type.
    int open_menus();
    // Clicks the first mouse button at (x, y) inside the window.
    void click(XWindowId window, int x, int y);
    // Number of distinct colours in the window's pixels (sampled): 1 while
    // the window is blank.
    int distinct_colours(XWindowId window);
    // The longest horizontal run of near-black pixels: a filled dark control
    // such as a button is far wider than any stroke of text.
    int longest_dark_run(XWindowId window);
    // The same for near-white pixels: a filled light control on a dark page.
    int longest_light_run(XWindowId window);
    // The text that the owner of the selection ("CLIPBOARD", "PRIMARY")
    // gives, or none when nobody owns it or no text comes in time.
    std::optional<std::string> selection_text(std::string const& selection, int timeout_ms);

private:
    int longest_run(XWindowId window, bool light);

    void* m_display;
};

// Holds CLIPBOARD and PRIMARY with a text, as the person's program does
// once they copied something, and gives it to whoever pastes, from a thread
// and a connection of its own.
class XClipboardOwner {
public:
    XClipboardOwner(std::string const& display, std::string text);
    ~XClipboardOwner();
    XClipboardOwner(XClipboardOwner const&) = delete;
    XClipboardOwner& operator=(XClipboardOwner const&) = delete;

    // Whether another program took either selection from it.
    bool lost() const { return m_lost; }

private:
    void serve();

    void* m_display;
    unsigned long m_window { 0 };
    std::string const m_text;
    std::atomic<bool> m_lost { false };
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

}
