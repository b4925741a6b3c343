#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>

namespace tarvo::app {

// Claims a name in `folder` under which nothing exists: the name itself, else
// "stem (2).ext", "stem (3).ext" and so on. The name is claimed by creating
// an empty file there that no other file can have been (mode 0644), so two
// claims never get the same name and nothing that was there is touched; the
// caller then writes over its own placeholder. Fails when the folder will not
// take a new file.
Result<std::filesystem::path> unused_path(std::filesystem::path const& folder, std::string const& name);

}
