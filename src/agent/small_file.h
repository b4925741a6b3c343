#pragma once

// Reading and writing the agent's small files in the application data
// folder, which only the user may read.

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::agent {

// The whole file, or none when it cannot be read (missing included).
std::optional<std::string> read_small_file(std::filesystem::path const& file);

enum class ExistingFile {
    // The new file takes the permission bits of the one it replaces.
    KeepPermissions,
    // The new file has the bits 0600 whatever the old one had.
    MakeOwnerOnly,
};

// Replaces the file, all at once, with one that holds `contents` and has
// the bits 0600 from its creation (or the old file's bits, as `existing`
// says). On failure the old file is as it was and nothing else is left.
// The error carries the operating system's text.
Result<void> write_owner_only(std::filesystem::path const& file, std::string_view contents, ExistingFile existing);

// Removes the work files that writes of `file` left beside it when they were
// cut short: regular files by the name that write_owner_only gives them, and
// nothing else. Only for a moment when no write of the file runs.
void remove_interrupted_writes(std::filesystem::path const& file);

}
