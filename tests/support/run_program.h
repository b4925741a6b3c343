#pragma once

// Tools that tests run to their end: openssl, minisign, cmake, tar, the FUSE
// mount helpers.

#include <string>
#include <vector>

namespace tarvo::testing {

// Runs a program found on PATH with these arguments and waits; true when it
// exits with 0. Its standard output, the tools' chatter, is dropped, so
// that the test's output stays readable.
bool run_program(std::vector<std::string> arguments);

}
