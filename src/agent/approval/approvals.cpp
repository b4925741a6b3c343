#include "agent/approval/approvals.h"

#include "agent/approval/approval_window.h"
#include "platform/shell.h"

namespace tarvo::agent::approval {

namespace {

    ApprovalOutcome outcome_of(Answer answer)
    {
        switch (answer) {
        case Answer::Approve:
            return ApprovalOutcome::Approve;
        case Answer::Deny:
            return ApprovalOutcome::Deny;
        case Answer::Stop:
            return ApprovalOutcome::Stop;
        }
        return ApprovalOutcome::Deny;
    }

}

ApprovalOutcome Approvals::ask(platform::Application& app, Request request, std::function<bool()> const& still_waiting,
    std::function<bool()> const& stopped)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return ApprovalOutcome::Stop;
        m_waiting = Waiting { std::move(request), std::nullopt };
    }
    // A stop marks the step first and then answers the slot. Looking at the
    // mark only now, after the slot is filled, every stop is seen either
    // here or in the slot.
    if (stopped()) {
        std::lock_guard lock(m_mutex);
        m_waiting.reset();
        return ApprovalOutcome::Stop;
    }
    show_window(app);
    draw_attention(app);

    using Clock = std::chrono::steady_clock;
    auto const deadline = Clock::now() + m_timing.deadline;
    auto next_check = Clock::now() + m_timing.check_every;
    auto outcome = [&] {
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait_for(lock, m_timing.slice, [&] { return !m_waiting || m_waiting->answer; });
                // An answer is looked at before the deadline, so one given in
                // the last slice wins over the time-out.
                if (!m_waiting)
                    return ApprovalOutcome::Stop;
                if (m_waiting->answer)
                    return outcome_of(*m_waiting->answer);
            }
            auto const now = Clock::now();
            if (now >= deadline)
                return ApprovalOutcome::TimedOut;
            if (now < next_check)
                continue;
            next_check = now + m_timing.check_every;
            if (!still_waiting())
                return ApprovalOutcome::Gone;
        }
    }();

    {
        std::lock_guard lock(m_mutex);
        // An answer stored until the slot is emptied was accepted: it wins
        // over a time-out or a step gone at the service that ended the wait
        // meanwhile, so that a Stop the person gave is not dropped.
        if (m_waiting && m_waiting->answer)
            outcome = outcome_of(*m_waiting->answer);
        m_waiting.reset();
    }
    // Not waited for: as the program quits, the main thread may no longer serve its loop.
    app.post([&app] { hide_window(app); });
    return outcome;
}

bool Approvals::decide(std::string const& id, Answer answer)
{
    std::lock_guard lock(m_mutex);
    if (!m_waiting || m_waiting->answer || m_waiting->request.id != id)
        return false;
    m_waiting->answer = answer;
    m_wake.notify_all();
    return true;
}

std::optional<Request> Approvals::current() const
{
    std::lock_guard lock(m_mutex);
    if (!m_waiting || m_waiting->answer)
        return std::nullopt;
    return m_waiting->request;
}

void Approvals::stop(std::optional<std::int64_t> tarvo)
{
    std::lock_guard lock(m_mutex);
    if (!m_waiting || m_waiting->answer || (tarvo && m_waiting->request.tarvo != *tarvo))
        return;
    m_waiting->answer = Answer::Stop;
    m_wake.notify_all();
}

void Approvals::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    if (m_waiting && !m_waiting->answer) {
        m_waiting->answer = Answer::Stop;
        m_wake.notify_all();
    }
}

bool Approvals::decline_current()
{
    auto const waiting = current();
    return waiting && decide(waiting->id, Answer::Deny);
}

}
