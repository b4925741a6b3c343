#pragma once

#include <cstddef>
#include <functional>

namespace tarvo::app {

// Runs `job` on a new thread with a stack of `stack_size` bytes and waits for
// it. Returns false when the thread could not be started.
bool run_on_startup_thread(std::size_t stack_size, std::function<void()> job);

}
