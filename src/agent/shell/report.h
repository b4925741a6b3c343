#pragma once

#include "agent/outcome.h"
#include "agent/shell/child.h"

#include <chrono>
#include <string_view>

namespace tarvo::agent::shell {

enum class EndReason {
    // The child ended on its own: it exited or a signal from elsewhere ended it.
    ByItself,
    TimedOut,
    Stopped,
};

// The carried-out Outcome of a command: its report, which starts with how it ended and holds both streams, and
// its one-line summary. The streams are raw bytes, read as UTF-8.
Outcome report(EndReason reason, Ending ending, std::chrono::seconds timeout, std::string_view output_bytes,
    std::string_view errors_bytes, bool stopped);

}
