#pragma once

// The command rules: patterns that recognise risky shell commands, each with
// the flag it gives.

#include "agent/safety/flag.h"
#include "agent/safety/regex.h"

#include <string_view>
#include <vector>

namespace tarvo::agent::safety {

struct Rule {
    // Matches without regard to case, except where a group switches that off.
    Regex pattern;
    Flag::Level level;
    // The same text for the life of the program.
    std::string_view message;
};

// A rule whose pattern is `pattern` read case-insensitively. A pattern that
// the engine rejects ends the program.
Rule rule(std::string_view pattern, Flag::Level level, std::string_view message);

// The rules in the order they are tried, built by the first caller; callers
// on other threads meanwhile wait, and later ones get the same list.
std::vector<Rule> const& command_rules();

}
