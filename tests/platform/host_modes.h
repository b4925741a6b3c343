#pragma once

// Child-process forms of the test program, for what needs a process of its
// own: a second start, the events of a whole run, a failing set-up, a restart,
// an exit clean-up that loses its display.
// Chosen by TARVO_TEST_HOST_MODE; they print what happened on stdout.

#include <string_view>

namespace tarvo::testing {

int run_host_mode(std::string_view mode);

}
