#pragma once

// Whether the symbolic links of an unpacked folder stay inside it when they
// are followed as the system follows them: through the folder's other links.

#include "base/result.h"

#include <filesystem>

namespace tarvo::updates {

// Fails, naming the link as the package names it (from the folder's own
// name on), when a link of `folder` leads outside it, or round in a loop.
Result<void> require_links_inside(std::filesystem::path const& folder);

}
