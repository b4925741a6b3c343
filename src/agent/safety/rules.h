#pragma once

// The command rules: patterns that recognise risky shell commands, each with
// the flag it gives.

#include "agent/safety/flag.h"
#include "agent/safety/regex.h"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace tarvo::agent::safety {

struct Rule {
    // The rule holds when any of these matches anywhere. Most rules have one
    // pattern; a rule whose search skips ahead past a stretch it has ruled
    // out keeps its other branches apart, so that they are not skipped too.
    // Each matches without regard to case, except where a group switches that
    // off.
    std::vector<Regex> patterns;
    Flag::Level level;
    // The same text for the life of the program.
    std::string_view message;

    // Whether the rule holds for `command`; an error only when the engine
    // could not search at all (out of memory).
    Result<bool> matches(std::string_view command) const;
};

// A rule whose pattern is `pattern` read case-insensitively. A pattern that
// the engine rejects ends the program.
Rule rule(std::string_view pattern, Flag::Level level, std::string_view message);

// A rule that holds when any of `patterns` matches, each read
// case-insensitively.
Rule rule(std::initializer_list<std::string_view> patterns, Flag::Level level, std::string_view message);

// The rules in the order they are tried, built by the first caller; callers
// on other threads meanwhile wait, and later ones get the same list.
std::vector<Rule> const& command_rules();

}
