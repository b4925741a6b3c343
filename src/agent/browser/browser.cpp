// The six browser steps. Each runs its script, lets the page settle and ends
// by reading the page; the first failure is the step's error.

#include "agent/browser/browser.h"
#include "agent/browser/page_dialogs.h"
#include "agent/browser/page_scripts.h"
#include "agent/safety/normalise_url.h"
#include "platform/shell.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <thread>

namespace tarvo::agent::browser {

namespace {

    constexpr char NO_WINDOW[] = "No page is open in Tarvo AI's browser. Open one with browser_open first.";
    constexpr char PAGE_ENDED[]
        = "The page in Tarvo AI's browser was closed because it stopped working. Open one with browser_open.";
    // What a step whose page stopped answering while it settled reports: its
    // read could not have answered either.
    constexpr char UNREAD_PAGE_ENDED[] = "The page couldn't be read: The page didn't answer in time.";
    constexpr char SITE_SILENT[] = "The page couldn't be opened: The site didn't answer in time.";

    // An argument of the given type, or nothing: other types count as absent.
    Json const* argument(Json const& arguments, char const* key)
    {
        if (!arguments.is_object())
            return nullptr;
        auto const value = arguments.find(key);
        return value == arguments.end() ? nullptr : &*value;
    }

    std::string text_argument(Json const& arguments, char const* key)
    {
        auto const* value = argument(arguments, key);
        return value && value->is_string() ? value->get<std::string>() : std::string();
    }

    bool is_step(std::string_view name)
    {
        return name == "browser_open" || name == "browser_read" || name == "browser_type" || name == "browser_back"
            || name == "browser_click" || name == "browser_scroll";
    }

    // The click and typing scripts answer with the element's label, or with
    // a refusal of their own that becomes the step's error as it is.
    Result<std::string> label_of(Json const& answer)
    {
        if (answer.is_object()) {
            auto const refusal = answer.find("error");
            if (refusal != answer.end() && refusal->is_string())
                return Error(refusal->get<std::string>());
            auto const label = answer.find("label");
            if (label != answer.end() && label->is_string())
                return label->get<std::string>();
        }
        return std::string();
    }

}

Browser::Browser(platform::Application& app, Timing timing)
    : m_app(app)
    , m_timing(timing)
    , m_dialogs(std::make_shared<PageDialogs>())
{
}

Outcome Browser::run(std::string_view name, Json const& arguments, Consent consent)
{
    m_dialogs->forget();
    auto outcome = step(name, arguments, consent);
    // The page's texts go after the reading, each on a line of its own; a
    // failure stays the one sentence that it is.
    auto const lines = m_dialogs->take_lines();
    if (outcome.ok && !lines.empty())
        outcome.output += fmt::format("\n\n{}", fmt::join(lines, "\n"));
    return outcome;
}

Outcome Browser::step(std::string_view name, Json const& arguments, Consent consent)
{
    if (!is_step(name))
        return Outcome::failure(fmt::format("Tarvo AI's browser has no step called {}.", name));
    if (name == "browser_open")
        return open(arguments);
    auto const window = m_app.window(WINDOW_LABEL);
    if (!window)
        return Outcome::failure(NO_WINDOW);
    if (window->page_state().ended)
        return Outcome::failure(PAGE_ENDED);
    return act(*window, name, arguments, consent);
}

Outcome Browser::open(Json const& arguments)
{
    auto address = safety::normalise_url(text_argument(arguments, "url"));
    if (address.is_error())
        return Outcome::failure(address.error().message);

    auto window = m_app.window(WINDOW_LABEL);
    // A new window's first page is its first navigation.
    std::uint64_t since = 0;
    if (window) {
        since = window->page_state().navigations;
        if (auto navigated = window->navigate(address.value().href()); navigated.is_error())
            return Outcome::failure(fmt::format("The page couldn't be opened: {}", navigated.error().message));
    } else {
        auto built = open_window(address.value());
        if (built.is_error())
            return Outcome::failure(
                fmt::format("Tarvo AI's browser window couldn't be opened: {}", built.error().message));
        window = built.release_value();
    }
    (void)window->show();
    switch (settle(*window, true, since, address.value().href())) {
    case Settled::Loaded:
        return read(*window, "");
    case Settled::NotArrived:
        // It stays on the page it has: an answer that comes later does not
        // change the page under the next step.
        (void)window->stop_loading();
        return Outcome::failure(SITE_SILENT);
    case Settled::Ended:
        break;
    }
    return Outcome::failure(UNREAD_PAGE_ENDED);
}

Result<Json> Browser::step_script(platform::Window& window, std::string const& script)
{
    auto answer = eval(window, script, m_timing.step_script);
    if (answer.is_error() && answer.error().message == NO_ANSWER)
        (void)end_if_stuck(window, true);
    return answer;
}

Outcome Browser::after_action(platform::Window& window, bool navigating, std::uint64_t since, std::string_view action)
{
    switch (settle(window, navigating, since)) {
    case Settled::Loaded:
        break;
    case Settled::NotArrived:
        (void)window.stop_loading();
        break;
    case Settled::Ended:
        return Outcome::failure(UNREAD_PAGE_ENDED);
    }
    return read(window, action);
}

Outcome Browser::act(platform::Window& window, std::string_view name, Json const& arguments, Consent consent)
{
    if (name == "browser_read")
        return read(window, "");

    auto const since = window.page_state().navigations;
    if (name == "browser_back") {
        if (auto went = step_script(window, "history.back(); return true;"); went.is_error())
            return Outcome::failure(went.error().message);
        return after_action(window, true, since, "Went back");
    }

    if (name == "browser_scroll") {
        bool const up = text_argument(arguments, "direction") == "up";
        auto const script
            = fmt::format("window.scrollBy(0, {} * Math.round(window.innerHeight * 0.85)); return true;", up ? -1 : 1);
        if (auto scrolled = step_script(window, script); scrolled.is_error())
            return Outcome::failure(scrolled.error().message);
        std::this_thread::sleep_for(m_timing.scroll_pause);
        return read(window, up ? "Scrolled up" : "Scrolled down");
    }

    // Clicking and typing name an element of the page.
    auto const element = reference(arguments);
    if (element.is_error())
        return Outcome::failure(element.error().message);
    bool const typing = name == "browser_type";
    auto const* submit_value = argument(arguments, "submit");
    bool const submit = typing && submit_value && submit_value->is_boolean() && submit_value->get<bool>();
    auto const script = typing
        ? type_script(element.value(), text_argument(arguments, "text"), submit, consent.password_field)
        : click_script(element.value());
    auto answer = step_script(window, script);
    if (answer.is_error())
        return Outcome::failure(answer.error().message);
    auto const label = label_of(answer.value());
    if (label.is_error())
        return Outcome::failure(label.error().message);
    return after_action(window, !typing || submit, since,
        fmt::format("{} \u201c{}\u201d", typing ? "Typed into" : "Clicked", label.value()));
}

}
