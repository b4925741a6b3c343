#pragma once

// Putting a downloaded package in place of the running application. The
// package is a gzip-compressed tar holding one folder: the application
// folder, with `bin/tarvo-ai`, its resources and the marker file. The
// application folder is the second folder up from the executable (its
// `bin`, then the folder itself); the folder that holds it is the third.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace tarvo::updates {

struct Release;

// The file that says a folder is an application folder of ours: only such a
// folder is ever replaced.
inline constexpr char MARKER_FILE[] = ".tarvo-ai-application";
inline constexpr char MARKER_TEXT[] = "Tarvo AI application folder\n";

// This process's executable, its links resolved.
Result<std::filesystem::path> running_executable();

// The application folder and the folder that holds it, from the executable's
// path with its links resolved; none when the path has too few levels.
std::optional<std::filesystem::path> application_folder(std::filesystem::path const& executable);
std::optional<std::filesystem::path> holding_folder(std::filesystem::path const& executable);

// Unpacks the package into a work folder beside the application folder and
// exchanges the two folders in one step, so that a failure or a stop at any
// point leaves one version whole. Names that are absolute or hold "..",
// links that lead out of the application folder, special files and entries
// that could not be written whole are refused before anything is replaced.
Result<void> install_package(std::span<std::uint8_t const> package, std::filesystem::path const& app_folder);

// At start: removes what installs cut short left beside the application
// folder of `executable` (their work folders, nothing else).
void remove_interrupted_installs(std::filesystem::path const& executable);

// Installs a release over the application it was checked for: directly when
// the holding folder is writable, else with administrator rights through
// pkexec, which asks the person to authenticate.
Result<void> install(Release const& release, std::span<std::uint8_t const> package);

}
