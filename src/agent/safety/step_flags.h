#pragma once

// The agent's own judgement of a step before the service or the person sees
// it: an ordered list of findings, each a warning or a danger.

#include "agent/mode.h"
#include "agent/safety/element_info.h"
#include "agent/safety/flag.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvo::agent::safety {

// The longest command, once continued lines are joined, that the command rules
// and the wide-delete check search. Linux hands a program no single argument
// longer than 128 KiB with its terminating NUL, and the shell gets the command
// as one, so no command that could run is longer. A longer command is not
// searched: it gets the wide-delete flag and the flag of every rule.
inline constexpr std::size_t LONGEST_SEARCHED_COMMAND = 128 * 1024 - 1;

// The flags of one step. `name` is compared exactly; only "run_command",
// "browser_open" and "browser_type" can have flags. An argument that is
// absent or not a JSON string counts as empty text. `call_mode` is the mode
// that the call itself carries (not the effective one), `element` what the
// browser reports about the element that the step targets. Never fails,
// whatever the arguments hold.
std::vector<Flag> step_flags(
    std::string_view name, nlohmann::json const& arguments, Mode call_mode, std::optional<ElementInfo> const& element);

}
