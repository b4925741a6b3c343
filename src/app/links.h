#pragma once

#include <string>

namespace tarvo::app {

// Hands an http, https or mailto URL to the system's link opener without
// waiting for it; other schemes are dropped without a word. A failure is
// reported on standard error when the opener ends; the caller never learns
// of it.
void open_outside(std::string const& url);

}
