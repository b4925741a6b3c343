#pragma once

// The agent's single approval slot: the request that waits for the person
// and the answer they gave. The worker thread waits in `ask`; the approval
// page's commands, a closed approval window and a stop answer it. Whoever
// answers first wins; every later answer to the same request is refused.

#include "agent/approval/request.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tarvo::platform {
class Application;
}

namespace tarvo::agent::approval {

enum class Answer {
    Approve,
    Deny,
    Stop,
};

enum class ApprovalOutcome {
    Approve,
    Deny,
    Stop,
    // Nobody answered before the deadline.
    TimedOut,
    // The step left its waiting states at the service: it ended elsewhere.
    Gone,
};

// How the wait is paced. Only tests shorten it.
struct Timing {
    // The longest the worker sleeps before it looks at the slot again.
    std::chrono::milliseconds slice { 500 };
    // How often the service is asked whether the step still waits.
    std::chrono::milliseconds check_every { 3000 };
    // How long a request may wait for an answer.
    std::chrono::milliseconds deadline { 840'000 };
};

class Approvals {
public:
    explicit Approvals(Timing timing = {})
        : m_timing(timing)
    {
    }
    Approvals(Approvals const&) = delete;
    Approvals& operator=(Approvals const&) = delete;

    // Puts `request` before the person in the approval window and blocks
    // until it is answered, times out or is gone. `still_waiting` asks the
    // service whether the step still waits; it is called every few seconds.
    // An answer accepted before the wait ends is the outcome, also when the
    // step was found gone or the deadline passed in the meantime.
    // `stopped` tells whether a stop has reached the step; it is asked once
    // the request is in the slot, so that a stop that came before, and found
    // no request to answer, still ends the wait before anyone is asked.
    ApprovalOutcome ask(platform::Application& app, Request request, std::function<bool()> const& still_waiting,
        std::function<bool()> const& stopped);

    // Stores `answer` when a request with exactly this id waits unanswered.
    bool decide(std::string const& id, Answer answer);
    // The waiting request while it has no answer.
    std::optional<Request> current() const;
    // Answers Stop for the waiting request: any, or only one of `tarvo`.
    void stop(std::optional<std::int64_t> tarvo);
    // Answers Deny for the waiting request; false when nothing waited.
    bool decline_current();
    // For the program's end: answers Stop for the waiting request, and at
    // once for every later one, which is not put before the person.
    void close();

private:
    struct Waiting {
        Request request;
        std::optional<Answer> answer;
    };

    Timing const m_timing;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Waiting> m_waiting;
    bool m_closed { false };
};

}
