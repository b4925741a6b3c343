/*
 * Drives an X display for end-to-end tests through Xlib and the XTest extension: it finds
 * top-level windows by title, polls until they become viewable or hidden, fakes key chords and
 * clicks, reads window properties such as icons, window types and transient owners, and samples
 * window pixels. XDisplay opens one connection and, once per process, installs an error handler
 * that ignores errors about windows that vanished mid-walk. XClipboardOwner opens a second
 * connection and claims CLIPBOARD and PRIMARY. It then answers selection requests on a background
 * thread until it is destroyed. selection_text reads a selection by asking its owner to write the
 * text into a property of a throwaway window.
 */
#include "e2e/x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace tarvo::e2e {

namespace {

    // Turns the untyped connection pointer back into Xlib's Display.
    Display* as_display(void* display) { return static_cast<Display*>(display); }

    // Hands the items of a window's property to `read`, when it has one of
    // that type and of items of `format` bits; `remove` deletes it once read.
    template<typename Read>
    bool read_property(
        Display* display, Window window, Atom property, Atom type, int format, long length, bool remove, Read read)
    {
        Atom actual;
        int actual_format;
        unsigned long count, remaining;
        unsigned char* data = nullptr;
        // `length` counts 32-bit units from offset 0, and `type` may be AnyPropertyType to accept
        // any type; a failed request or no data counts as nothing read.
        if (XGetWindowProperty(display, window, property, 0, length, remove ? True : False, type, &actual,
                &actual_format, &count, &remaining, &data)
                != Success
            || !data)
            return false;
        // A property stored with another item size is not handed on, but its data is still freed.
        bool const read_it = actual_format == format;
        if (read_it)
            read(data, count);
        XFree(data);
        return read_it;
    }

    // Prefers the UTF-8 _NET_WM_NAME, up to 1024 units or 4096 bytes; when that is absent or not
    // 8-bit, it falls back to WM_NAME through XFetchName, and gives an empty title when neither
    // exists.
    std::string window_title(Display* display, Window window)
    {
        std::string title;
        if (read_property(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                XInternAtom(display, "UTF8_STRING", False), 8, 1024, false,
                [&](unsigned char const* data, unsigned long count) {
                    title.assign(reinterpret_cast<char const*>(data), count);
                }))
            return title;
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
        return title;
    }

    // The windows at the top of the screen's tree, bottom first.
    std::vector<Window> top_level_windows(Display* display)
    {
        Window root, parent;
        Window* children = nullptr;
        unsigned count = 0;
        // A failed query answers as though there were no windows.
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
            return {};
        // Copies Xlib's array so it can be freed right away.
        std::vector<Window> windows(children, children + count);
        if (children)
            XFree(children);
        return windows;
    }

    // IsViewable needs the window and all its ancestors mapped; a window that has just gone fails
    // XGetWindowAttributes, the error is swallowed below, and the answer is false.
    bool is_viewable(Display* display, Window window, XWindowAttributes& attributes)
    {
        return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    }

    bool is_viewable(Display* display, Window window)
    {
        XWindowAttributes attributes;
        return is_viewable(display, window, attributes);
    }

    // Hands the pixels of a shown window to `measure`; 0 when there are none.
    template<typename Measure> int read_pixels(Display* display, Window window, Measure measure)
    {
        XWindowAttributes attributes;
        if (!is_viewable(display, window, attributes))
            return 0;
        // Grabs the whole window as a ZPixmap; if the window disappears between the size check and
        // the grab, this fails and the result is 0.
        XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        int const result = measure(image, attributes.width, attributes.height);
        XDestroyImage(image);
        return result;
    }

    void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Windows of the program come and go while the helpers walk them; a
    // request about one that has just gone fails, and the call answers as
    // for no window. Xlib's own handler would end the test program instead.
    XErrorHandler g_default_handler = nullptr;

    // Other errors go on to the handler that was in place before, or are dropped when there was
    // none.
    int ignore_vanished_windows(Display* display, XErrorEvent* error)
    {
        if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch)
            return 0;
        return g_default_handler ? g_default_handler(display, error) : 0;
    }

    void handle_vanished_windows()
    {
        // Xlib keeps one handler for the whole process, and both classes call this; without the
        // once-only guard, a second call would store ignore_vanished_windows as the default and
        // recurse forever on any other error.
        static std::once_flag installed;
        std::call_once(installed, [] { g_default_handler = XSetErrorHandler(ignore_vanished_windows); });
    }

}

XDisplay::XDisplay(std::string const& name)
    : m_display(XOpenDisplay(name.c_str()))
{
    // A display that cannot be opened throws, so a constructed object always holds a live
    // connection.
    if (!m_display)
        throw std::runtime_error("could not open the X display " + name);
    handle_vanished_windows();
}

XDisplay::~XDisplay() { XCloseDisplay(as_display(m_display)); }

// Matches titles exactly and looks only at the root's direct children, so the results keep the
// bottom-first stacking order.
std::vector<XWindowId> XDisplay::windows_titled(std::string const& title)
{
    Display* display = as_display(m_display);
    std::vector<XWindowId> found;
    for (Window const window : top_level_windows(display)) {
        if (window_title(display, window) == title)
            found.push_back(window);
    }
    return found;
}

// Gives the lowest viewable window with that title.
std::optional<XWindowId> XDisplay::visible_window(std::string const& title)
{
    Display* display = as_display(m_display);
    for (auto window : windows_titled(title)) {
        if (is_viewable(display, window))
            return window;
    }
    return std::nullopt;
}

std::optional<XWindowId> XDisplay::wait_for_visible(std::string const& title, int timeout_ms)
{
    // Checks every 50 ms and counts only the sleeps, so the real wait can run past timeout_ms;
    // with a timeout of 0 there is still one check.
    for (int waited = 0; waited <= timeout_ms; waited += 50) {
        if (auto window = visible_window(title))
            return window;
        sleep_ms(50);
    }
    return std::nullopt;
}

// A title that no window has counts as hidden at once.
bool XDisplay::wait_until_hidden(std::string const& title, int timeout_ms)
{
    for (int waited = 0; waited <= timeout_ms; waited += 50) {
        if (!visible_window(title))
            return true;
        sleep_ms(50);
    }
    return false;
}

// Sends WM_DELETE_WINDOW as a WM_PROTOCOLS client message; with no event mask, the event goes to
// the client that created the window.
void XDisplay::request_close(XWindowId window)
{
    Display* display = as_display(m_display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

void XDisplay::press_keys(XWindowId window, std::vector<std::string> const& keys)
{
    Display* display = as_display(m_display);
    // Focuses the target and syncs, then waits 100 ms so the focus change lands before the fake
    // keys.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    sleep_ms(100);
    for (auto const& key : keys) {
        // "Control_L+Return": the keys before the last are held while it is pressed.
        std::vector<KeyCode> chord;
        std::string_view rest = key;
        // Splits "Control_L+q" into [Control_L, q]; a '+' that ends the string stays part of the
        // last key name.
        for (auto plus = rest.find('+'); plus != std::string_view::npos && plus + 1 < rest.size();
             plus = rest.find('+')) {
            chord.push_back(XKeysymToKeycode(display, XStringToKeysym(std::string(rest.substr(0, plus)).c_str())));
            rest.remove_prefix(plus + 1);
        }
        chord.push_back(XKeysymToKeycode(display, XStringToKeysym(std::string(rest).c_str())));
        // Presses in order and releases in reverse, so the modifiers wrap the last key.
        for (auto const code : chord)
            XTestFakeKeyEvent(display, code, True, CurrentTime);
        for (auto code = chord.rbegin(); code != chord.rend(); ++code)
            XTestFakeKeyEvent(display, *code, False, CurrentTime);
        XSync(display, False);
        sleep_ms(50);
    }
}

// A window that cannot be queried reports {0, 0}.
std::pair<int, int> XDisplay::size(XWindowId window)
{
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(as_display(m_display), window, &attributes))
        return { 0, 0 };
    return { attributes.width, attributes.height };
}

void XDisplay::resize(XWindowId window, int width, int height)
{
    XResizeWindow(as_display(m_display), window, width, height);
    XFlush(as_display(m_display));
}

std::vector<std::pair<int, int>> XDisplay::icon_sizes(XWindowId window)
{
    Display* display = as_display(m_display);
    std::vector<std::pair<int, int>> sizes;
    // The whole property: the server sends no more than it holds.
    read_property(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, 1L << 24, false,
        [&](unsigned char const* data, unsigned long items) {
            // Xlib hands 32-bit items over as longs: width, height, then the pixels.
            auto const* cardinals = reinterpret_cast<unsigned long const*>(data);
            // Each icon is width, height, then width*height pixels. With items 1284 holding a
            // 16x16 then a 32x32 icon, `at` goes 0, 258, 1284 and yields (16,16), (32,32). A
            // truncated last icon still reports its size if its two header items are present.
            for (unsigned long at = 0; at + 2 <= items;) {
                auto const width = cardinals[at];
                auto const height = cardinals[at + 1];
                sizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
                at += 2 + width * height;
            }
        });
    return sizes;
}

std::optional<std::string> XDisplay::text_property(XWindowId window, std::string const& name)
{
    Display* display = as_display(m_display);
    std::optional<std::string> text;
    // Any type is accepted, but only 8-bit data up to 4096 bytes; otherwise the result is nullopt.
    read_property(display, window, XInternAtom(display, name.c_str(), False), AnyPropertyType, 8, 1024, false,
        [&](unsigned char const* data, unsigned long items) {
            text = std::string(reinterpret_cast<char const*>(data), items);
        });
    return text;
}

std::optional<XWindowId> XDisplay::transient_for(XWindowId window)
{
    Window owner = 0;
    // No WM_TRANSIENT_FOR hint, or a hint naming no window, gives nullopt.
    if (!XGetTransientForHint(as_display(m_display), window, &owner) || owner == 0)
        return std::nullopt;
    return owner;
}

int XDisplay::open_menus()
{
    Display* display = as_display(m_display);
    Atom const window_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    std::set<Atom> const menu_types { XInternAtom(display, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False),
        XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False) };
    int menus = 0;
    // Counts each viewable top-level window at most once when any of up to 16 atoms in its
    // window-type list is a dropdown or popup menu type.
    for (Window const window : top_level_windows(display)) {
        if (!is_viewable(display, window))
            continue;
        read_property(
            display, window, window_type, XA_ATOM, 32, 16, false, [&](unsigned char const* data, unsigned long items) {
                auto const* types = reinterpret_cast<Atom const*>(data);
                if (std::any_of(types, types + items, [&](Atom each) { return menu_types.contains(each); }))
                    ++menus;
            });
    }
    return menus;
}

void XDisplay::click(XWindowId window, int x, int y)
{
    Display* display = as_display(m_display);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    int root_x = 0;
    int root_y = 0;
    Window child = 0;
    // Converts window coordinates to root coordinates because XTest moves the pointer in screen
    // space; screen -1 means the current screen.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    XSync(display, False);
    // Lets the pointer motion settle before pressing and releasing button 1.
    sleep_ms(100);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    sleep_ms(50);
}

int XDisplay::longest_dark_run(XWindowId window) { return longest_run(window, false); }

int XDisplay::longest_light_run(XWindowId window) { return longest_run(window, true); }

int XDisplay::longest_run(XWindowId window, bool light)
{
    // Scans every other row and finds the longest horizontal run of near-white pixels (every
    // channel above 207) or near-black pixels (every channel below 48). Channels are read from
    // bits 16–23, 8–15 and 0–7. Runs restart with each row, so a row with 10 white pixels, a grey
    // one, then 5 white gives 10.
    return read_pixels(as_display(m_display), window, [light](XImage* image, int width, int height) {
        int longest = 0;
        for (int y = 0; y < height; y += 2) {
            int run = 0;
            for (int x = 0; x < width; ++x) {
                unsigned long const pixel = XGetPixel(image, x, y);
                int const r = (pixel >> 16) & 0xFF;
                int const g = (pixel >> 8) & 0xFF;
                int const b = pixel & 0xFF;
                bool const matches = light ? (r > 207 && g > 207 && b > 207) : (r < 48 && g < 48 && b < 48);
                run = matches ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest;
    });
}

int XDisplay::distinct_colours(XWindowId window)
{
    // Samples every fourth pixel each way, so a 100x100 window gives 625 samples; it counts the
    // distinct raw pixel values among them.
    return read_pixels(as_display(m_display), window, [](XImage* image, int width, int height) {
        std::set<unsigned long> colours;
        for (int y = 0; y < height; y += 4) {
            for (int x = 0; x < width; x += 4)
                colours.insert(XGetPixel(image, x, y));
        }
        return static_cast<int>(colours.size());
    });
}

std::optional<std::string> XDisplay::selection_text(std::string const& selection, int timeout_ms)
{
    Display* display = as_display(m_display);
    // An unmapped 1x1 window serves only as the requestor that receives the converted text.
    Window const window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom const property = XInternAtom(display, "TARVO_PASTED", False);
    XConvertSelection(display, XInternAtom(display, selection.c_str(), False),
        XInternAtom(display, "UTF8_STRING", False), property, window, CurrentTime);
    XFlush(display);
    std::optional<std::string> text;
    XEvent event;
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        // Polls every 20 ms; a SelectionNotify event arrives whatever the event mask.
        if (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
            sleep_ms(20);
            continue;
        }
        // None means the owner refused the conversion or the selection has no owner; the result is
        // then nullopt, as it is on a timeout.
        if (event.xselection.property == None)
            break;
        // Reads up to 256 KiB and deletes the property as it reads.
        read_property(display, window, property, AnyPropertyType, 8, 1 << 16, true,
            [&](unsigned char const* data, unsigned long count) {
                text = std::string(reinterpret_cast<char const*>(data), count);
            });
        break;
    }
    // The helper window is destroyed on every path.
    XDestroyWindow(display, window);
    XFlush(display);
    return text;
}

XClipboardOwner::XClipboardOwner(std::string const& display_name, std::string text)
    : m_display(XOpenDisplay(display_name.c_str()))
    , m_text(std::move(text))
{
    if (!m_display)
        throw std::runtime_error("could not open the X display " + display_name);
    handle_vanished_windows();
    Display* display = as_display(m_display);
    m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Throws unless this window really owns both selections after the claim.
    for (char const* selection : { "CLIPBOARD", "PRIMARY" }) {
        Atom const atom = XInternAtom(display, selection, False);
        XSetSelectionOwner(display, atom, m_window, CurrentTime);
        if (XGetSelectionOwner(display, atom) != m_window)
            throw std::runtime_error(std::string("could not own the selection ") + selection);
    }
    // Syncs so the ownership reaches the server before the serving thread starts; the thread is
    // started last, after every member is set.
    XSync(display, False);
    m_thread = std::thread([this] { serve(); });
}

XClipboardOwner::~XClipboardOwner()
{
    // serve notices the flag within about 50 ms, the poll timeout; joining before XCloseDisplay
    // keeps the thread from using a closed connection.
    m_stopping = true;
    m_thread.join();
    XCloseDisplay(as_display(m_display));
}

void XClipboardOwner::serve()
{
    Display* display = as_display(m_display);
    Atom const targets = XInternAtom(display, "TARGETS", False);
    Atom const utf8_string = XInternAtom(display, "UTF8_STRING", False);
    Atom const text_atom = XInternAtom(display, "TEXT", False);
    pollfd connection { .fd = ConnectionNumber(display), .events = POLLIN, .revents = 0 };
    while (!m_stopping) {
        // Drains every queued event before waiting again.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionClear) {
                // Another client has taken a selection; the flag records this, and the loop keeps
                // running.
                m_lost = true;
                continue;
            }
            if (event.type != SelectionRequest)
                continue;
            auto const& request = event.xselectionrequest;
            // Old clients name no property: the target is the property then.
            Atom const property = request.property == None ? request.target : request.property;
            XEvent answer {};
            answer.xselection.type = SelectionNotify;
            answer.xselection.requestor = request.requestor;
            answer.xselection.selection = request.selection;
            answer.xselection.target = request.target;
            answer.xselection.time = request.time;
            answer.xselection.property = property;
            // TARGETS is answered with the four atoms that can be served.
            if (request.target == targets) {
                Atom const offered[] = { targets, utf8_string, XA_STRING, text_atom };
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(offered), 4);
            } else if (request.target == utf8_string || request.target == XA_STRING || request.target == text_atom) {
                // TEXT is answered with type UTF8_STRING; the other text targets keep their own
                // type, and all three carry m_text's bytes.
                Atom const type = request.target == text_atom ? utf8_string : request.target;
                XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(m_text.data()), static_cast<int>(m_text.size()));
            } else {
                // Unknown targets are refused by answering with property None.
                answer.xselection.property = None;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &answer);
            XFlush(display);
        }
        // Waits up to 50 ms for input, so the loop also wakes to check m_stopping.
        poll(&connection, 1, 50);
    }
}

}
