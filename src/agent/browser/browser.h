#pragma once

// The agent browser: one window of its own, "agent-browser", with a private
// data store, driven only by the page scripts. It carries out the six
// browser steps and describes an element for the step pipeline. The window
// is looked up by its label at every step, and the element numbers live
// with the page, in the scripts' own world; the browser keeps only what the
// pages asked of a person during the step, which the window answers itself.
//
// Threads: everything here runs on the agent's worker thread and blocks it in
// sleeps and in waits for the page's answers; the main thread, which runs
// the window and the scripts, never waits for it.

#include "agent/outcome.h"
#include "agent/safety/element_info.h"
#include "base/result.h"
#include "base/url/url.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::platform {
class Application;
class Window;
}

namespace tarvo::agent::browser {

class PageDialogs;

using Json = nlohmann::json;
using Duration = std::chrono::milliseconds;

inline constexpr char WINDOW_LABEL[] = "agent-browser";
inline constexpr char WINDOW_TITLE[] = "Tarvo AI Browser";
// A common browser's, with no product token of ours, so that sites serve the
// page a person would see.
inline constexpr char USER_AGENT[] = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, "
                                     "like Gecko) Version/18.0 Safari/605.1.15";

// A script that got no answer within its time.
inline constexpr char NO_ANSWER[] = "The page didn't answer in time.";

// The largest answer taken from a page, as JSON text; a page read, the
// largest real one, stays far below it.
inline constexpr std::size_t ANSWER_LIMIT = 1 << 20;

// How long the browser waits for pages. Tests shorten them; the program
// keeps these.
struct Timing {
    // A step's own script: back, click, type, scroll.
    Duration step_script { 8000 };
    // One try of a page read, of up to `read_tries`, each failure followed
    // by `read_pause`.
    Duration read_script { 8000 };
    int read_tries { 3 };
    Duration read_pause { 600 };
    // Scrolling loads no page: a pause instead of the settle.
    Duration scroll_pause { 600 };
    // The settle: a first pause, then loading probes until the limit, then
    // a last pause.
    Duration settle_navigating { 700 };
    Duration settle_quiet { 400 };
    Duration settle_probe { 1500 };
    Duration settle_probe_pause { 250 };
    Duration settle_limit { 20000 };
    Duration settle_last { 500 };
    // How often the settle looks whether the step's navigation has arrived.
    Duration settle_arrival_poll { 100 };
    Duration describe_script { 3000 };
};

// What the person approved about a step beyond its arguments. Only the step
// pipeline makes one, from what it showed the person: the step's arguments,
// which the service sends, cannot set it.
struct Consent {
    // The step's element was shown as a password field, with the warning,
    // and the person approved typing into it.
    bool password_field { false };
};

// How a settle ended.
enum class Settled {
    // The page finished loading, or the probes gave up at the limit.
    Loaded,
    // The step's navigation neither committed nor failed by the limit.
    NotArrived,
    // The page's web process stopped answering and was ended.
    Ended,
};

class Browser {
public:
    explicit Browser(platform::Application& app, Timing timing = {});

    // Runs one browser step to its end. Every step that succeeds ends by
    // reading the page, followed by a line for each dialog that the page
    // showed meanwhile; every failure is an error outcome. Typing into a
    // password field is refused without `consent` to it.
    Outcome run(std::string_view name, Json const& arguments, Consent consent = {});

    // The element's one-line description and whether it is a password field;
    // none when there is no window, the page cannot answer or has no such
    // element.
    std::optional<ElementInfo> describe(std::int64_t element);

    // Builds the browser window with `address` as its first page.
    Result<std::shared_ptr<platform::Window>> open_window(url::URL const& address);

    // Reads the page into the step's output and summary; `action` begins the
    // summary (empty for opening and reading).
    Outcome read(platform::Window& window, std::string_view action);

    // Waits until the page has finished loading, or until the limit. When
    // the main frame began a navigation after the window's navigation count
    // was `since`, the page is probed only once that navigation has arrived.
    // A web process that stops answering is ended; when the step asked for
    // `address`, it is loaded once more on a fresh one. A page that never
    // completes only costs the wait.
    Settled settle(platform::Window& window, bool navigating, std::uint64_t since, std::string const& address = {});

    Timing const& timing() const { return m_timing; }

private:
    Outcome step(std::string_view name, Json const& arguments, Consent consent);
    Outcome open(Json const& arguments);
    Outcome act(platform::Window& window, std::string_view name, Json const& arguments, Consent consent);
    // A step's own script, in its time; a page that does not answer it
    // because its process does not is ended.
    Result<Json> step_script(platform::Window& window, std::string const& script);
    // Lets the page settle after the step's script and reads it; `since` is
    // the window's navigation count before the script ran.
    Outcome after_action(platform::Window& window, bool navigating, std::uint64_t since, std::string_view action);
    Settled wait_for_arrival(
        platform::Window& window, std::string const& address, std::chrono::steady_clock::time_point deadline);

    platform::Application& m_app;
    Timing m_timing;
    std::shared_ptr<PageDialogs> m_dialogs;
};

// Runs `script` in the page inside the wrapper, in the browser's script
// world, and waits at most `timeout` for its answer: the page's JSON value,
// or the error sentence.
Result<Json> eval(platform::Window& window, std::string_view script, Duration timeout);

// After a script got no answer in its time: whether the page's web process
// does not answer either. With `ask`, the process is asked, which stops what
// the page is still loading; otherwise the engine's last finding counts. A
// process that does not answer is ended, so that the next step starts on a
// fresh one; answers true when it was.
bool end_if_stuck(platform::Window& window, bool ask);

// The element number of a click or typing step: a whole number of at least
// 1, given as a JSON integer or as text such as "[12]".
Result<std::int64_t> reference(Json const& arguments);

// The window title for a page with this (trimmed) title.
std::string window_title(std::string_view page_title);

}
