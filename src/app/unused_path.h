#pragma once

#include <filesystem>
#include <string>

namespace tarvo::app {

// A path in `folder` under which nothing exists yet: the name itself, else
// "stem (2).ext", "stem (3).ext" and so on. The name is free when tested;
// nothing reserves it.
std::filesystem::path unused_path(std::filesystem::path const& folder, std::string const& name);

}
