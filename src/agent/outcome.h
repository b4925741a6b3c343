#pragma once

// The result of carrying out one step, as the step pipeline reports it.

#include <string>
#include <utility>

namespace tarvo::agent {

struct Outcome {
    // The report of what happened; empty when absent.
    std::string output;
    // A one-line summary; empty when absent.
    std::string summary;
    // Why the step failed; empty when it did not.
    std::string error;
    // The step was carried out, as against failing before or while it ran. A shell command that ran counts as
    // carried out whatever its exit status, also after a time-out or a stop.
    bool ok { false };
    // A stop cut the step short.
    bool stopped { false };

    static Outcome success(std::string output, std::string summary, bool stopped = false)
    {
        return Outcome { std::move(output), std::move(summary), {}, true, stopped };
    }

    // A failed outcome carries nothing but its message.
    static Outcome failure(std::string message) { return Outcome { {}, {}, std::move(message), false, false }; }

    // A stop reached the step before it began: nothing was started.
    static Outcome stopped_before_start()
    {
        return Outcome { {}, {}, "It was stopped before it started.", false, true };
    }

    bool operator==(Outcome const&) const = default;
};

}
