#pragma once

// Text of a page on one line of the program's own output.

#include <string>
#include <string_view>

namespace tarvo::agent::browser {

// `text` with every character at which some common line splitter breaks a
// line (U+000A to U+000D, U+001C to U+001E, U+0085, U+2028 and U+2029)
// replaced by a space, so that no text of a page, however it is made, can
// start a line of what the program writes. Everything else stays as it is,
// also bytes that are not UTF-8.
std::string one_line(std::string_view text);

}
