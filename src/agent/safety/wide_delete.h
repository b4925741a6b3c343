#pragma once

#include <string_view>

namespace tarvo::agent::safety {

// Whether the command deletes, recursively, a whole home, system or top-level
// folder ("rm -rf /", "rm -r ~", "rm -R '/Users/'", "/bin/rm -rf /",
// "\rm -rf /"). Sub-folders of those do not count.
bool wide_delete(std::string_view command);

}
