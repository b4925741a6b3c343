#pragma once

// Semantic versions (semver.org 2.0.0): major.minor.patch, optional
// pre-release identifiers after "-" and build metadata after "+".

#include "base/result.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::updates {

struct Version {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    // The version as semver writes it.
    std::string to_string() const;

    // All five parts equal, build metadata included.
    bool operator==(Version const&) const = default;
};

// Reads a whole text as a version; nothing around it is allowed.
Result<Version> parse_version(std::string_view text);

// Precedence as semver defines it: build metadata plays no part, and a
// pre-release comes before its release.
std::strong_ordering compare_precedence(Version const& a, Version const& b);

// Whether an announced release counts as an update of the running version:
// any difference in any of the five parts does, a lower version included.
bool version_differs(Version const& current, Version const& release);

}
