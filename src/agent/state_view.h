#pragma once

// What the web app learns of the agent for one tarvo: its mode, the default
// mode, whether this computer is linked, the platform and whether the agent
// is at work for it.

#include "agent/mode.h"

#include <nlohmann/json.hpp>
#include <string>

namespace tarvo::agent {

inline constexpr char PLATFORM[] = "linux";

struct StateView {
    Mode mode { DEFAULT_MODE };
    Mode default_mode { DEFAULT_MODE };
    bool linked { false };
    std::string platform { PLATFORM };
    bool busy { false };

    // The JSON object with the keys in field order.
    nlohmann::ordered_json to_json() const;

    bool operator==(StateView const&) const = default;
};

}
