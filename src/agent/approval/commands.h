#pragma once

// The approval page's two commands. Only the approval window may call them:
// the compiled-in grant lets no other window reach them, and each checks the
// calling window's label once more.

#include "base/result.h"

#include <nlohmann/json.hpp>
#include <string>

namespace tarvo::platform {
class Application;
}

namespace tarvo::agent::approval {

// The waiting, unanswered request as its JSON object, or null.
Result<nlohmann::ordered_json, std::string> approval_current(
    std::string const& window_label, platform::Application& app);

// Answers the waiting request `id` with "approve", "deny" or "stop"; false
// when no such request waited unanswered.
Result<bool, std::string> approval_decide(
    std::string const& window_label, platform::Application& app, std::string const& id, std::string const& decision);

}
