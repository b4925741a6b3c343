#pragma once

// The device token, kept in device-token in the application data folder: the
// token's bytes exactly, readable by the user only.

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::agent {

inline constexpr char TOKEN_FILE[] = "device-token";

// The token in the folder's file, trimmed; none when the file cannot be read,
// is not UTF-8, holds only white space or holds a control character inside.
std::optional<std::string> read_device_token(std::filesystem::path const& folder);

// Writes the token with the bits 0600, narrowing an existing file to them.
Result<void> write_device_token(std::filesystem::path const& folder, std::string_view token);

// Removes the file; a file that is not there is no failure.
Result<void> remove_device_token(std::filesystem::path const& folder);

}
