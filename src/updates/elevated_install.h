#pragma once

// Installing a release where this user cannot write: the program's own
// installer mode, run with administrator rights through pkexec.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace tarvo::updates {

// pkexec by its own path: one found on PATH could be anybody's.
inline constexpr char PKEXEC[] = "/usr/bin/pkexec";

// Runs `executable` in its installer mode through pkexec, which asks the
// person to authenticate, and hands it the package on its standard input.
// Fails with "Authentication failed or was cancelled" when the person
// refuses, and otherwise with what the installer said.
Result<void> install_with_administrator_rights(std::filesystem::path const& executable, std::string const& version,
    std::string const& signature, std::span<std::uint8_t const> package, std::filesystem::path const& pkexec = PKEXEC);

}
