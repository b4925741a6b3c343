#pragma once

namespace tarvo::platform::gtk {

// Replaces this process with a fresh start of the same program and the same
// arguments; returns only when that fails.
void relaunch();

}
