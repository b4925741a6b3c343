#pragma once

// What the agent browser reports about the element that a browser_click or
// browser_type step targets.

#include <string>

namespace tarvo::agent {

struct ElementInfo {
    // One line that names the element, never a password field's value.
    std::string description;
    bool is_password { false };
};

}
