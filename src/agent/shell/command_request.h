#pragma once

#include "base/result.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tarvo::agent::shell {

// A run_command step's arguments, checked and resolved.
struct CommandRequest {
    // Never empty, no white space at either end.
    std::string command;
    // Absolute, an existing folder and, when the tarvo has a project folder, inside it. Kept as resolved from
    // the arguments, not in canonical form.
    std::filesystem::path cwd;
    // From 1 to 600 seconds.
    std::chrono::seconds timeout;

    // Reads the keys "command", "cwd" and "timeout_seconds" of `arguments`. `home` is the person's home folder
    // ("/" when there is none), `project` the tarvo's project folder. An error carries the sentence the person
    // reads.
    static Result<CommandRequest> from_arguments(nlohmann::json const& arguments, std::filesystem::path const& home,
        std::optional<std::filesystem::path> const& project);
};

// The time-out that a run_command step's "timeout_seconds" gives, as the command runs with it: 120 seconds when it is
// absent or not a number, else the number raised to 0 and cut toward zero, held to 1 to 600 seconds. The approval
// shows this same value.
std::chrono::seconds timeout_of(nlohmann::json const& arguments);

}
