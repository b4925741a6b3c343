// Signing out, and whether the agent is at work for a tarvo.

#include "agent/agent.h"

#include "base/log.h"

#include <system_error>
#include <thread>

namespace tarvo::agent {

namespace {

    // Activity this recent, in whole seconds, still counts as work.
    constexpr auto BUSY_FOR = std::chrono::seconds(90);

}

void Agent::sign_out()
{
    // The client is taken while the token is still held: the service hears
    // of the sign-out, but not of the stop that follows it.
    auto client = this->client();
    forget_token();
    stop(std::nullopt);
    if (!client)
        return;
    try {
        std::thread([client = std::move(*client)]() mutable { (void)client.sign_out(); }).detach();
    } catch (std::system_error const& error) {
        // The local sign-out stands; only the service is not told.
        log("sign-out: the service could not be told: {}", error.what());
    }
}

bool Agent::busy_by_state(State const& state, std::int64_t tarvo, MonotonicTime now)
{
    if (state.stopped.contains(tarvo))
        return false;
    auto const active = state.active.find(tarvo);
    if (active == state.active.end())
        return false;
    return std::chrono::duration_cast<std::chrono::seconds>(now - active->second) < BUSY_FOR;
}

bool Agent::busy(std::int64_t tarvo) { return busy(tarvo, std::chrono::steady_clock::now()); }

bool Agent::busy(std::int64_t tarvo, MonotonicTime now)
{
    // One lock after the other, never two at once.
    if (auto const waiting = m_approvals.current(); waiting && waiting->tarvo == tarvo)
        return true;
    bool const running = with_running(
        [tarvo](std::optional<RunningStep> const& running) { return running && running->tarvo == tarvo; });
    if (running)
        return true;
    return with_state([&](State const& state) { return busy_by_state(state, tarvo, now); });
}

StateView Agent::view(std::optional<std::int64_t> tarvo)
{
    StateView view;
    view.mode = mode_for(tarvo);
    view.busy = tarvo && busy(*tarvo);
    with_state([&](State const& state) {
        view.default_mode = state.default_mode;
        view.linked = state.token.has_value();
    });
    return view;
}

}
