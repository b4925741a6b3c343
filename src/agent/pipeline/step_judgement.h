#pragma once

// What the step pipeline makes of a step before it may run: the mode it
// runs in, the notes for the service's review and the request that the
// person approves. Pure functions of the step and what the agent knows.

#include "agent/api/records.h"
#include "agent/approval/request.h"
#include "agent/mode.h"
#include "agent/safety/element_info.h"
#include "agent/safety/flag.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::agent::pipeline {

// The mode the call itself names: exactly "chat" or "auto", anything else
// counts as manual, so an unknown mode always asks the person.
Mode call_mode(std::string_view text);

// The stricter of the two; the local mode wins only when it is stricter.
Mode effective_mode(Mode call, Mode local);

// One "it {}" per flag, then what the element is, when known.
std::vector<std::string> review_notes(std::vector<Flag> const& flags, std::optional<ElementInfo> const& element);

// The element number of a browser_type or browser_click step, for the
// browser to describe: its "ref" read exactly as the browser reads it for
// the step, so that the element judged is the element acted on.
std::optional<std::int64_t> element_ref(api::Call const& call);

// What the approval window shows for the step.
approval::Request approval_request(api::Call const& call, std::vector<Flag> const& flags,
    std::optional<ElementInfo> const& element, std::optional<std::filesystem::path> const& project_folder);

}
