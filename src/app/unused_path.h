#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>

namespace tarvo::app {

// Moves `file` into `folder` under the first name there under which nothing
// exists: `name` itself, else "stem (2).ext", "stem (3).ext" and so on. Each
// name is taken by a move that never replaces an entry (RENAME_NOREPLACE), so
// a name that was taken, or is taken meanwhile, is passed over and nothing
// that was there is touched. `file` must lie on the folder's file system.
// Answers where the file landed, or why it could not move; it then stays
// where it was.
Result<std::filesystem::path> move_to_unused_path(
    std::filesystem::path const& file, std::filesystem::path const& folder, std::string const& name);

}
