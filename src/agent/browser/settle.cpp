// Letting the page settle after a step: first the step's own navigation has
// to arrive, for until then the window still shows the page before it, whose
// document says it is complete; then the document has to finish loading.

#include "agent/browser/browser.h"
#include "platform/shell.h"

#include <algorithm>
#include <thread>

namespace tarvo::agent::browser {

namespace {

    using Clock = std::chrono::steady_clock;

    // The document's loading state, read through the standard getter: an
    // element named "readyState" is the document's property of that name in
    // every script world, and would hold every settle to its limit.
    constexpr char LOADING_PROBE[]
        = "return Object.getOwnPropertyDescriptor(Document.prototype, \"readyState\").get.call(document);";

}

Settled Browser::settle(platform::Window& window, bool navigating, std::uint64_t since, std::string const& address)
{
    std::this_thread::sleep_for(navigating ? m_timing.settle_navigating : m_timing.settle_quiet);
    auto const deadline = Clock::now() + m_timing.settle_limit;
    // Most clicks start no navigation, and wait for none.
    if (window.page_state().navigations > since) {
        if (auto const arrival = wait_for_arrival(window, address, deadline); arrival != Settled::Loaded)
            return arrival;
    }

    // Since when every probe has gone unanswered.
    auto unanswered_since = Clock::time_point::max();
    bool asked = false;
    while (Clock::now() < deadline) {
        auto const state = eval(window, LOADING_PROBE, m_timing.settle_probe);
        if (state.is_ok() && state.value() == "complete")
            break;
        if (state.is_error() && state.error().message == NO_ANSWER) {
            unanswered_since = std::min(unanswered_since, Clock::now());
            // A page may be busy for a moment while it loads, and is asked
            // (which stops its loading) only once it has kept every probe
            // waiting for as long as a step's script may take.
            bool const ask = !asked && Clock::now() - unanswered_since >= m_timing.step_script;
            asked = asked || ask;
            if (end_if_stuck(window, ask))
                return Settled::Ended;
        } else {
            unanswered_since = Clock::time_point::max();
        }
        std::this_thread::sleep_for(m_timing.settle_probe_pause);
    }
    std::this_thread::sleep_for(m_timing.settle_last);
    return Settled::Loaded;
}

Settled Browser::wait_for_arrival(platform::Window& window, std::string const& address, Clock::time_point deadline)
{
    bool loaded_again = false;
    for (;;) {
        auto const state = window.page_state();
        if (state.arrived && !state.ended)
            return Settled::Loaded;
        // A process that does not take up the navigation at all, because a
        // script of its page keeps it busy: the engine finds that alone.
        if (state.unresponsive || state.ended) {
            if (!state.ended)
                (void)end_if_stuck(window, false);
            if (address.empty() || loaded_again)
                return Settled::Ended;
            loaded_again = true;
            if (window.navigate(address).is_error())
                return Settled::Ended;
            continue;
        }
        if (Clock::now() >= deadline)
            return Settled::NotArrived;
        std::this_thread::sleep_for(m_timing.settle_arrival_poll);
    }
}

}
