#pragma once

#include <string>

namespace tarvo::app {

// Hands an http, https or mailto URL to the system's link opener and waits
// for it; other schemes are dropped without a word. A failure is reported on
// standard error; the caller never learns of it.
void open_outside(std::string const& url);

}
