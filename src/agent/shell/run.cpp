#include "agent/shell/child.h"
#include "agent/shell/readers.h"
#include "agent/shell/report.h"
#include "agent/shell/shell.h"

#include <fmt/format.h>
#include <optional>

namespace tarvo::agent::shell {

namespace {

    using Clock = std::chrono::steady_clock;

    // Bounds the delay between a stop or a time-out and the kill.
    constexpr std::chrono::milliseconds POLL_PERIOD { 40 };

    // After a kill, how long the pipes may take to drain before the readers are told to give up.
    constexpr std::chrono::milliseconds DRAIN_GRACE { 250 };

    Outcome could_not_start(std::error_code const& error)
    {
        return Outcome::failure(fmt::format("The command couldn't be started: {}", error.message()));
    }

    // The two reasons to end a command early.
    class Limits {
    public:
        Limits(std::chrono::seconds timeout, std::atomic<bool> const& cancel)
            : m_deadline(Clock::now() + timeout)
            , m_cancel(cancel)
        {
        }

        // Why the command is to end now, if it is. The cancel flag comes first: when both hold, the person's stop is
        // what the report says.
        std::optional<EndReason> reached() const
        {
            if (m_cancel)
                return EndReason::Stopped;
            if (Clock::now() >= m_deadline)
                return EndReason::TimedOut;
            return std::nullopt;
        }

    private:
        Clock::time_point m_deadline;
        std::atomic<bool> const& m_cancel;
    };

    // Waits for both readers. A process that the command left in the background can hold a pipe open long after the
    // child has ended, so the limits stay in force meanwhile: when one is reached, the group is killed, and once the
    // pipes have had DRAIN_GRACE to drain, the readers are told to give up, which also covers a process that has left
    // the group and outlived the kill. The wait thus ends at most DRAIN_GRACE and one poll period after the time-out
    // or the stop. The report still tells how the child itself ended; `stopped` tells of a stop.
    void finish_reading(Readers const& readers, Child const& child, Limits const& limits, bool killed)
    {
        std::optional<Clock::time_point> give_up_at;
        if (killed)
            give_up_at = Clock::now() + DRAIN_GRACE;
        while (!readers.finished_by(Clock::now() + POLL_PERIOD)) {
            if (give_up_at) {
                if (Clock::now() >= *give_up_at)
                    readers.stop();
                continue;
            }
            if (limits.reached()) {
                child.kill_group();
                give_up_at = Clock::now() + DRAIN_GRACE;
            }
        }
    }

}

Outcome run(CommandRequest const& request, std::atomic<bool> const& cancel, std::string const& shell)
{
    // A stop that came before the child exists keeps it from being started at all.
    if (cancel)
        return Outcome::stopped_before_start();
    auto spawned = Child::spawn(request, shell);
    if (spawned.is_error())
        return could_not_start(spawned.error());
    // Declared before the readers, so that on an early return the readers are stopped and joined first and the
    // child's group is then killed and the child reaped.
    Child child = spawned.release_value();
    Readers readers;
    if (auto started = readers.start(child.take_output()); started.is_error())
        return could_not_start(started.error());
    if (auto started = readers.start(child.take_errors()); started.is_error())
        return could_not_start(started.error());

    Limits const limits(request.timeout, cancel);
    EndReason reason = EndReason::ByItself;
    Ending ending;
    while (true) {
        auto state = child.ended();
        if (state.is_error()) {
            child.kill_group();
            return Outcome::failure(fmt::format("The command couldn't be watched: {}", state.error().message()));
        }
        if (auto const ended = state.value()) {
            ending = *ended;
            break;
        }
        if (auto const reached = limits.reached()) {
            reason = *reached;
            child.kill_group();
            child.reap();
            break;
        }
        child.pause(POLL_PERIOD);
    }

    finish_reading(readers, child, limits, reason != EndReason::ByItself);
    child.reap();
    auto const output = readers.kept(0);
    auto const errors = readers.kept(1);
    return report(reason, ending, request.timeout, output, errors, cancel);
}

}
