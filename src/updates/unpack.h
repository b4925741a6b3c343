#pragma once

// Unpacking an update package: a gzip-compressed tar that holds one folder.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace tarvo::updates {

// Unpacks the package into `destination` (made here; it must not exist) and
// answers the path of the one folder the package holds. Refuses, before the
// entry is written, a name that is absolute or holds "..", a second folder at
// the top, a link (symbolic or hard) that leads out of that folder, and
// every kind of entry but folders, regular files and links. Each entry gets
// its own permission bits, whatever the umask, without set-id or sticky bits.
Result<std::filesystem::path> unpack_application(
    std::span<std::uint8_t const> package, std::filesystem::path const& destination);

}
