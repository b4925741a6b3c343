#pragma once

// The program's installer mode: what runs with administrator rights when the
// person's own account cannot write the folder that holds the application.
//
//     tarvo-ai --install-update <version> <signature>
//
// The package comes on standard input. It is verified again here, against
// the compiled-in key, before anything is written, and it replaces only the
// application folder of this very program. Whatever umask the caller
// passes on, it writes with 022.

#include <span>

namespace tarvo::updates {

inline constexpr char INSTALLER_MODE[] = "--install-update";

// Whether the command line asks for the installer mode.
bool is_installer_mode(std::span<char* const> arguments);

// Runs the mode to its end, reporting a failure on standard error, and
// answers the process's exit status.
int run_installer_mode(std::span<char* const> arguments);

}
