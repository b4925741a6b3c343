#pragma once

// A page's text made fit to stand on one line of a step's output.

#include <string>
#include <string_view>

namespace tarvo::agent::browser {

// Every run of line and paragraph separators (U+000A to U+000D, U+001C to
// U+001E, U+0085, U+2028, U+2029) becomes one space, so that a page's text
// can never begin a line of its own. Ill-formed UTF-8 becomes U+FFFD first.
std::string on_one_line(std::string_view text);

}
