// Stopping work: for one tarvo, or for every tarvo known in this run, or all
// of it as the program quits.

#include "agent/agent.h"

#include "base/log.h"
#include "platform/shell.h"

#include <system_error>
#include <thread>

namespace tarvo::agent {

void Agent::stop(std::optional<std::int64_t> tarvo)
{
    with_state([&](State& state) {
        if (tarvo) {
            state.stopped.insert(*tarvo);
            return;
        }
        for (auto const& [id, _] : state.active)
            state.stopped.insert(id);
        for (auto const& [id, _] : state.modes)
            state.stopped.insert(id);
    });
    m_approvals.stop(tarvo);
    with_running([&](std::optional<RunningStep>& running) {
        if (running && (!tarvo || running->tarvo == *tarvo))
            running->cancel->store(true);
    });

    auto client = this->client();
    if (!client)
        return;
    // The service is told on a thread of its own, so that the caller (often
    // the main thread) never waits for it. The local stop stands either way.
    try {
        std::thread([client = std::move(*client), tarvo]() mutable {
            if (auto told = client.stop(tarvo); told.is_error())
                log("stop: {}", told.error().display());
        }).detach();
    } catch (std::system_error const& error) {
        log("stop: the service could not be told: {}", error.what());
    }
}

void Agent::shut_down(MonotonicTime deadline)
{
    {
        // The first deadline bounds the reports; a later call only waits longer.
        std::lock_guard lock(m_ending_mutex);
        if (!m_ending_by)
            m_ending_by = deadline;
    }
    m_jobs->close();
    m_approvals.close();
    // Set after the end is marked: a step that fills the slot later reads the mark and starts cancelled.
    with_running([](std::optional<RunningStep>& running) {
        if (running)
            running->cancel->store(true);
    });
    m_app.wait_until([this] { return m_jobs->idle(); }, deadline);
}

std::optional<MonotonicTime> Agent::ending() const
{
    std::lock_guard lock(m_ending_mutex);
    return m_ending_by;
}

}
