#pragma once

// The content security policy of built-in pages.

#include <string>
#include <vector>

namespace tarvo::config {

// The origin of the built-in default of `home`, which the start page probes.
std::string web_app_origin();

// The policy text; `script_hashes` are appended to script-src.
std::string content_security_policy(std::vector<std::string> const& script_hashes = {});

}
