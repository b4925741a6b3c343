#pragma once

// All mutable agent data. It lives behind the agent's state lock, which is
// held only for short reads and writes, never across a file or a request.

#include "agent/mode.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace tarvo::agent {

using MonotonicTime = std::chrono::steady_clock::time_point;

// The last good hello answer of the service, and when it came.
struct HelloCache {
    // How long a hello answer is trusted, in whole seconds of age.
    static constexpr std::chrono::seconds LONGEST_TRUSTED_AGE { 299 };

    MonotonicTime received_at;
    std::int64_t session { 0 };
    std::int64_t user { 0 };
    bool enabled { false };

    bool is_fresh(MonotonicTime now) const
    {
        return std::chrono::duration_cast<std::chrono::seconds>(now - received_at) <= LONGEST_TRUSTED_AGE;
    }
};

// The step that the worker has in hand, from before its claim is sent until
// it is done with it, and whether a stop has reached it. A stop marks the
// step as well as its tarvo: linking the tarvo again ends the tarvo's stop
// for its later steps, but not for this one.
struct StepInHand {
    std::string id;
    std::int64_t tarvo { 0 };
    bool stopped { false };
};

struct State {
    // Per-tarvo modes chosen in this run; never saved.
    std::map<std::int64_t, Mode> modes;
    // Project folder per tarvo; saved in settings.json.
    std::map<std::int64_t, std::filesystem::path> folders;
    // Present exactly while this computer is signed in.
    std::optional<std::string> token;
    // Tarvos whose work the person stopped.
    std::set<std::int64_t> stopped;
    std::optional<StepInHand> in_hand;
    // Steps already taken up in this run.
    std::set<std::string> seen;
    // Last step activity per tarvo.
    std::map<std::int64_t, MonotonicTime> active;
    std::optional<HelloCache> hello_cache;
    // Until when the worker looks for pending steps.
    std::optional<MonotonicTime> watch_until;
    // The mode of tarvos without an entry in `modes`.
    Mode default_mode { DEFAULT_MODE };

    // Whether the step of `tarvo` with this id is stopped: its tarvo is, or
    // a stop reached the step while it was in hand.
    bool is_stopped(std::string const& step, std::int64_t tarvo) const
    {
        return stopped.contains(tarvo) || (in_hand && in_hand->id == step && in_hand->stopped);
    }
};

}
