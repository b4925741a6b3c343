#pragma once

// The program's version, a semantic version: what the update service compares
// against and what the agent's user agent names.

namespace tarvo::config {

inline constexpr char VERSION[] = "0.1.0-build.11";

}
