#include "ui/page_driver.h"

#include "platform/shell_host.h"
#include "ui/x_keyboard.h"

#include <fmt/format.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace tarvo::testing {

StandInApprovals::StandInApprovals()
{
    // Every call's window label is recorded before the command is looked at, so calling_windows
    // also lists calls this dispatcher declines; it returns false for any command other than the
    // two approval ones.
    host().dispatcher = [this](platform::Application&, platform::CommandCall& call) {
        calling_windows.push_back(call.window_label);
        // Counts the call and answers with whatever `waiting` holds at that moment, either a
        // request object or null.
        if (call.command == "approval_current") {
            ++current_calls;
            call.respond(platform::AnswerJson(waiting));
            return true;
        }
        if (call.command != "approval_decide")
            return false;
        // With fail_decide set, the decision is recorded with a null answer and the call gets the
        // failure text before the id is examined. m_answered is therefore unchanged, and the same
        // id can still be answered once the failure is cleared.
        if (fail_decide) {
            decisions.push_back({ call.arguments, nullptr });
            call.respond(*fail_decide);
            return true;
        }
        // An id that is absent or not a string is taken as the empty string.
        auto const id = call.arguments.value("id", Json()).is_string() ? call.arguments["id"].get<std::string>() : "";
        // The answer is true only when a request is waiting, its id equals the call's id, and that
        // id has not been answered yet. Example: two decides for "a" while "a" waits give true,
        // then false, even with clear_on_answer off and the request still shown.
        bool const waits = waiting.is_object() && waiting.value("id", "") == id && !m_answered.contains(id);
        if (waits) {
            m_answered.insert(id);
            if (clear_on_answer)
                waiting = nullptr;
        }
        // Each decide is recorded in call order, with its arguments and the boolean it was given.
        decisions.push_back({ call.arguments, waits });
        call.respond(platform::AnswerJson(waits));
        return true;
    };
}

// Clears the dispatcher, so the host no longer holds a handler that captures this object once it
// is gone.
StandInApprovals::~StandInApprovals() { host().dispatcher = nullptr; }

Json request_fixture(std::string const& id)
{
    return Json {
        { "id", id },
        { "tarvo", 12 },
        { "tarvo_title", "Tidy the build scripts" },
        { "kind", "command" },
        { "heading", "Tarvo AI wants to run a command in your project folder" },
        { "detail", "git status --short && ls -la scripts/" },
        // Pairs written out as arrays: a list of two-element lists would read as
        // an object.
        { "facts",
            Json::array(
                { Json::array({ "Folder", "~/projects/tarvo" }), Json::array({ "Time limit", "2 minutes" }) }) },
        { "warnings", Json::array() },
    };
}

// A failed window creation is reported as a test failure and yields null. A page that never
// reaches the approval address is also reported, but the window is still returned, so callers have
// to rely on the expectations as well as the pointer.
std::shared_ptr<platform::Window> open_approval_page(std::string const& label, std::string const& title)
{
    platform::WindowSettings settings;
    settings.label = label;
    settings.url = "approval.html";
    settings.title = title;
    settings.inner_size = { 560, 520 };
    settings.min_inner_size = platform::Size { 440, 380 };
    auto window = host().application->create_window(std::move(settings));
    EXPECT_TRUE(window.is_ok()) << (window.is_error() ? window.error().message : "");
    if (window.is_error())
        return nullptr;
    // The page counts as loaded only once the window's URL is approval.html under the tarvo
    // scheme; on failure, the streamed message shows the URL it did reach.
    EXPECT_TRUE(wait_for_page(*window.value(), "tarvo://localhost/approval.html")) << window.value()->url();
    return window.value();
}

namespace {

    // Whether an element takes space on the page.
    constexpr char PAGE_STATE_SCRIPT[] = R"js((() => {
        const get = (id) => document.getElementById(id);
        const shown = (element) => element.getClientRects().length > 0;
        return {
            idle: shown(get("idle")),
            request: shown(get("request")),
            heading: get("heading").textContent,
            tarvo: get("tarvo").textContent,
            tarvoShown: shown(get("tarvo")),
            detail: get("detail").textContent,
            detailShown: shown(get("detail")),
            facts: Array.from(get("facts").children, (child) => [child.tagName.toLowerCase(), child.textContent]),
            warnings: Array.from(get("warnings").children, (child) => child.textContent),
            warningsShown: shown(get("warnings")),
            approve: get("approve").textContent,
            disabled: ["approve", "deny", "stop"].map((id) => get(id).disabled),
            now: Date.now(),
        };
    })())js";

    // Walks every GTK top-level window and keeps the last visible one whose title equals `title`
    // exactly; hidden windows with that title are skipped. Only the list is freed, because GTK
    // keeps owning the windows in it.
    GtkWindow* toplevel_titled(std::string const& title)
    {
        GList* toplevels = gtk_window_list_toplevels();
        GtkWindow* found = nullptr;
        for (GList* item = toplevels; item; item = item->next) {
            auto* window = GTK_WINDOW(item->data);
            char const* window_title = gtk_window_get_title(window);
            if (window_title && title == window_title && gtk_widget_get_visible(GTK_WIDGET(window)))
                found = window;
        }
        g_list_free(toplevels);
        return found;
    }

}

// Any failure to evaluate the script yields null, and wait_for_state treats null as not done yet.
Json page_state(platform::Window& window)
{
    auto state = evaluate(window, PAGE_STATE_SCRIPT);
    return state.is_ok() ? state.release_value() : Json();
}

// Yields 0 when evaluation fails or the result is not a number.
double page_now(platform::Window& window)
{
    auto now = evaluate(window, "Date.now()");
    return now.is_ok() && now.value().is_number() ? now.value().get<double>() : 0;
}

// Each poll reads the full page state. States that are null or not objects skip `done`. The first
// state that passes is moved into `found`, which stays null when no poll passes.
Json wait_for_state(platform::Window& window, std::function<bool(Json const&)> const& done)
{
    Json found;
    pump_until([&] {
        auto state = page_state(window);
        if (!state.is_object() || !done(state))
            return false;
        found = std::move(state);
        return true;
    });
    return found;
}

void watch_keys(platform::Window& window)
{
    // Modifier presses are dropped, but whether Control or Meta was held is kept with every other
    // key. Control+Enter therefore appears as one Enter entry with ctrl set to true.
    auto installed = evaluate(window, R"js((() => {
        // One listener per page; watching again starts a new record.
        if (window.__seenKeys === undefined) {
            const modifiers = ["Control", "Meta", "Alt", "Shift", "OS", "Super"];
            document.addEventListener("keydown", (event) => {
                if (!modifiers.includes(event.key))
                    window.__seenKeys.push({ key: event.key, ctrl: event.ctrlKey, meta: event.metaKey, at: Date.now() });
            }, true);
        }
        window.__seenKeys = [];
        return true;
    })())js");
    // A failed install is only reported as a test failure; the caller is not told.
    EXPECT_TRUE(installed.is_ok());
}

// Returns the whole record once it holds at least `count` entries, which may be more than `count`;
// returns null if polling ends first.
Json seen_keys(platform::Window& window, std::size_t count)
{
    Json keys;
    pump_until([&] {
        auto seen = evaluate(window, "window.__seenKeys");
        if (seen.is_error() || !seen.value().is_array() || seen.value().size() < count)
            return false;
        keys = seen.release_value();
        return true;
    });
    return keys;
}

// The top-level window's single child is taken as its web view. The keys themselves go through X
// to the top-level's GDK window, after the view has grabbed the focus.
bool press_key(std::string const& title, Key key)
{
    GtkWindow* window = toplevel_titled(title);
    if (!window)
        return false;
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (!view || !surface)
        return false;
    // The short pumps before and after typing give GTK time to apply the focus change and to
    // deliver the typed events before the caller reads the page.
    gtk_widget_grab_focus(view);

    pump_for(std::chrono::milliseconds(20));
    // Maps each Key to X key names in press order. Control_L comes first, so Return is pressed
    // while Control is held. A value not listed maps to no names.
    auto const names = [&]() -> std::vector<std::string> {
        switch (key) {
        case Key::Escape:
            return { "Escape" };
        case Key::ControlEnter:
            return { "Control_L", "Return" };
        case Key::Enter:
            return { "Return" };
        }
        return {};
    }();
    bool const typed = type_chord(surface, names);
    pump_for(std::chrono::milliseconds(20));
    return typed;
}

void prefer_dark_appearance(bool dark)
{
    // Changes the process-wide default GTK settings, so every window in the test process follows
    // the change until it is set back.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

// Reads from the packed RGB copy, which holds three bytes per pixel, row by row. Example: in a
// shot 560 wide, pixel (2, 1) starts at (1*560+2)*3 = 1686. x must lie within width and y within
// height.
std::array<int, 3> Screenshot::pixel(int x, int y) const
{
    auto const at = (static_cast<std::size_t>(y) * width + x) * 3;
    return { rgb[at], rgb[at + 1], rgb[at + 2] };
}

namespace {

    // Copies the whole window into a packed RGB vector, dropping any alpha channel and the stride
    // padding. The pixbuf is handed to the caller through pixbuf_out, and the one from any earlier
    // read is unreferenced, so only the latest successful read survives.
    std::optional<Screenshot> read_pixels(std::string const& title, GdkPixbuf** pixbuf_out)
    {
        GtkWindow* window = toplevel_titled(title);
        if (!window)
            return std::nullopt;
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        if (!surface)
            return std::nullopt;
        int const width = gdk_window_get_width(surface);
        int const height = gdk_window_get_height(surface);
        GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(surface, 0, 0, width, height);
        if (!pixbuf)
            return std::nullopt;
        Screenshot shot { .width = width, .height = height, .rgb = {} };
        int const channels = gdk_pixbuf_get_n_channels(pixbuf);
        int const stride = gdk_pixbuf_get_rowstride(pixbuf);
        guchar const* pixels = gdk_pixbuf_read_pixels(pixbuf);
        shot.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Rows start at multiples of stride, which can exceed width*channels. Example:
                // with 4 channels, x=10 in row 2 starts at 2*stride+40.
                guchar const* pixel = pixels + y * stride + x * channels;
                shot.rgb.insert(shot.rgb.end(), { pixel[0], pixel[1], pixel[2] });
            }
        }
        if (*pixbuf_out)
            g_object_unref(*pixbuf_out);
        *pixbuf_out = pixbuf;
        return shot;
    }

}

// Each attempt waits 100 ms, then reads the pixels. If polling ends without a painted shot, the
// pixels of the last successful read are still saved but nothing is returned. If no read ever
// succeeded, nothing is saved.
std::optional<Screenshot> take_screenshot(
    std::string const& title, std::filesystem::path const& png, std::function<bool(Screenshot const&)> const& painted)
{
    GdkPixbuf* pixbuf = nullptr;
    std::optional<Screenshot> shot;
    bool const ready = pump_until([&] {
        pump_for(std::chrono::milliseconds(100));
        shot = read_pixels(title, &pixbuf);
        return shot && painted(*shot);
    });
    if (!pixbuf)
        return std::nullopt;
    // The PNG's folder is created first. A failed save is reported as a test failure but does not
    // change what is returned.
    std::filesystem::create_directories(png.parent_path());
    GError* error = nullptr;
    if (!gdk_pixbuf_save(pixbuf, png.c_str(), "png", &error, nullptr)) {
        ADD_FAILURE() << "could not save " << png << ": " << (error ? error->message : "");
        g_clear_error(&error);
    }
    // The pixbuf is released on every path that obtained one.
    g_object_unref(pixbuf);
    if (!ready)
        return std::nullopt;
    return shot;
}

}
