// Stopping work: for one tarvo, or for every tarvo known in this run, or all
// of it as the program quits.

#include "agent/agent.h"

#include "base/log.h"
#include "platform/shell.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace tarvo::agent {

namespace {

    // What a shut-down keeps of its time for sending a held-up step's report.
    constexpr std::chrono::milliseconds REPORT_TIME { 500 };
    // The floor of a report's time-outs as the program quits: curl takes a
    // time-out of zero for none at all.
    constexpr std::chrono::milliseconds SHORTEST_LIMIT { 1 };

}

void Agent::stop(std::optional<std::int64_t> tarvo)
{
    with_state([&](State& state) {
        // The step in hand keeps its own mark, which a later link of its tarvo leaves.
        if (state.in_hand && (!tarvo || state.in_hand->tarvo == *tarvo))
            state.in_hand->stopped = true;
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
    // Marked stopped before the slot is looked at: a step that fills the slot
    // after this look reads the mark under the slot's lock and starts cancelled.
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
    // The worker reports the step in hand as a rule; one still held up near
    // the end (a request that hangs, a long browser step) is reported here.
    auto const idle = [this] { return m_jobs->idle(); };
    m_app.wait_until(idle, deadline - REPORT_TIME);
    if (idle())
        return;
    // A step whose claim is still on its way is not taken over: a report for
    // a step that turns out not to be this computer's could end it for the
    // one that claimed it. Its worker reports it if the claim succeeds in time.
    if (auto const id = m_report.take_over()) {
        if (auto client = this->client()) {
            if (auto sent = send_report(*client, *id, ReportText { "cancelled", "", "", STOPPED }); sent.is_error())
                log("step {}: the report couldn't be sent as the program quits: {}", *id, sent.error().display());
        }
        return;
    }
    m_app.wait_until(idle, deadline);
}

Result<void, api::ApiError> Agent::send_report(api::Client& client, std::string const& id, ReportText const& text) const
{
    if (auto const by = ending()) {
        auto const left = std::max(
            std::chrono::duration_cast<std::chrono::milliseconds>(*by - std::chrono::steady_clock::now()),
            SHORTEST_LIMIT);
        client.limit(api::Limits { left, left });
    }
    return client.finish(id, text.status, text.output, text.summary, text.error);
}

std::optional<MonotonicTime> Agent::ending() const
{
    std::lock_guard lock(m_ending_mutex);
    return m_ending_by;
}

}
