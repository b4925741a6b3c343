#pragma once

// One local safety finding about a step. Its text completes a sentence that
// begins with "it" ("deletes files"); the list of a step's flags is ordered,
// and the first danger in it is the one named when a step is stopped.

#include <ostream>
#include <string>
#include <utility>

namespace tarvo::agent {

struct Flag {
    enum class Level {
        warning,
        danger,
    };

    std::string text;
    Level level { Level::warning };

    static Flag warn(std::string message) { return Flag { std::move(message), Level::warning }; }

    bool operator==(Flag const&) const = default;
};

// Lets test failures show a flag as text.
inline std::ostream& operator<<(std::ostream& out, Flag const& flag)
{
    return out << (flag.level == Flag::Level::danger ? "danger" : "warning") << " \"" << flag.text << '"';
}

}
