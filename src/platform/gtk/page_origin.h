#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::platform::gtk {

// The origin of a URL as a page's Origin header spells it: scheme "://" host,
// and ":" port unless it is the scheme's default. Nothing for a URL without a
// host.
std::optional<std::string> origin_of(std::string_view url);

}
