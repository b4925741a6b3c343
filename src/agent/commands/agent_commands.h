#pragma once

// The web app's commands for the agent itself: look for steps, take one
// relayed step, read the agent's state and set the modes. Each runs on the
// main thread and only takes the agent's short locks; none waits on the
// network.

#include "base/result.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tarvo::platform {
class Application;
}

namespace tarvo::agent {

inline constexpr char NOT_A_STEP[] = "Not a step.";
inline constexpr char UNKNOWN_MODE[] = "Unknown mode.";

// Whether `id` has the form of a step id: 36 characters of 0-9, a-f, A-F
// and "-", the hyphens anywhere.
bool is_step_id(std::string const& id);

// Queues one look for pending steps while this computer is linked, unless
// one already waits.
void agent_sync(platform::Application& app);
// Keeps the worker looking and queues the step id.
Result<void, std::string> agent_relay(platform::Application& app, std::string const& call);
nlohmann::ordered_json agent_state(platform::Application& app, std::optional<std::int64_t> tarvo);
// Sets the tarvo's mode for this run, or without a tarvo the default mode
// for this run (not saved). Chat for a busy tarvo stops its work.
Result<nlohmann::ordered_json, std::string> agent_set_mode(
    platform::Application& app, std::optional<std::int64_t> tarvo, std::string const& mode);
// Sets the default mode and saves it in settings.json; stops nothing.
Result<void, std::string> agent_set_default(platform::Application& app, std::string const& mode);

}
