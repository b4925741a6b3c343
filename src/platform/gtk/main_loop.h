#pragma once

// The GLib main loop as the shell's only way onto the main thread.

#include <functional>

namespace tarvo::platform::gtk {

// Records the calling thread as the main thread: the one that builds the
// application and runs its loop.
void adopt_main_thread();
bool is_main_thread();

// Queues `job` on the default main context; safe from any thread. The job
// runs later even when posted from the main thread itself.
void post_to_main(std::function<void()> job);

}
