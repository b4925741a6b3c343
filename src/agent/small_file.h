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
    // A file that is already there keeps its permission bits.
    KeepPermissions,
    // A file that is already there is narrowed to 0600 too.
    MakeOwnerOnly,
};

// Creates the file with the bits 0600, or truncates it, and writes all of
// `contents`. The error carries the operating system's text.
Result<void> write_owner_only(std::filesystem::path const& file, std::string_view contents, ExistingFile existing);

}
