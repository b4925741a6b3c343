#pragma once

// The device token goes into a header line as it is. A control character in
// it (C0 or DEL) could end that line early and add headers of its own, so a
// token that holds one is no token.

#include <string_view>

namespace tarvo::agent::api {

bool holds_control_character(std::string_view text);

}
