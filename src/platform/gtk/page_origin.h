#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::platform::gtk {

// The origin of a URL as a page's Origin header spells it: the URL
// Standard's serialisation (scheme "://" host, and ":" port only when it is
// not the scheme's default). The shell's own scheme has a host too, and
// WebKit gives its pages that tuple origin. Nothing for a URL without one.
std::optional<std::string> origin_of(std::string_view url);

}
