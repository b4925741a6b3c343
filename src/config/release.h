#pragma once

// What one build of the program fixes: its version, the key that its update
// packages must be signed with, and how soon after start it first asks for
// an update. The shipped program takes release.cpp's; the end-to-end tests
// link programs of their own with a throwaway key and other versions.

#include <chrono>

namespace tarvo::config {

// A semantic version: what the update service compares against and what
// the agent's user agent names.
extern char const VERSION[];
// The minisign public key: the Base64 of its two-line public-key file.
extern char const UPDATE_PUBLIC_KEY[];
extern std::chrono::seconds const FIRST_UPDATE_CHECK;

}
